#pragma once
// The per-frame update, the workers' messages it applies and the image downloads it
// starts. UI thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/worker_msg.h"
#include "ui/query_app.h"

namespace trelvo {

// Runs inside a frame of the toolkit layer (after kit::begin_frame).
void update_frame(QueryApp& app);

// Drains the channel without blocking and applies every waiting message in arrival
// order; returns the image URLs of the pages that arrived, in order.
std::vector<std::string> pump_messages(QueryApp& app);

// Applies one message; image URLs of an arrived page are appended to `pending_images`.
void apply_worker_msg(QueryApp& app, WorkerMsg msg, std::vector<std::string>& pending_images);

// Who asks for an image: the user (a click, a page that arrived) or a panel that asks on
// every frame while the image is missing (the header, the viewer).
enum class ImageAsk { User, Repeated };

// How long a URL whose download failed is not asked for again by repeated asking.
inline constexpr std::chrono::seconds kImageRetryPause{30};

// Starts a download of `url` unless its image is there or its download has not reported;
// repeated asking also waits out the pause after a failure.
void request_image(QueryApp& app, const std::string& url, ImageAsk ask = ImageAsk::User);

// 0, 1 or 2 from the wall clock.
int32_t random_color_index();
// The draw for a clock reading of n nanoseconds since 1970: (n XOR (n >> 32)) mod 3.
int32_t color_index_for_clock(uint64_t nanoseconds);

// One colour index per line of `text`: -1 for a blank line, else a draw that differs from
// the nearest non-blank line before it.
std::vector<int32_t> line_colors_for(std::string_view text);

}  // namespace trelvo
