#pragma once
// The one message type that every background job sends to the UI thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/records.h"

namespace trelvo {

struct WorkerMsg {
    // Result of one page job; a failure's text is the fetch error passed on unchanged.
    struct Page {
        std::expected<QuotePage, PageError> result;
    };
    // The complete new other-quotes list; empty after any fetch failure.
    struct OtherQuotes {
        std::vector<Category> list;
    };
    // Result of one image download; `url` is exactly the URL the job started with.
    struct Image {
        std::string url;
        std::expected<DecodedImage, std::string> result;
    };
    struct NoUpdate {};
    // Result of the start-up update check.
    struct UpdateCheck {
        std::variant<NoUpdate, PlatformEntry, std::string> result;  // string: error text
    };
    // Result of the update download: no error means done, and `file` is the verified
    // download, a file of this job's own.
    struct UpdateDownload {
        std::optional<std::string> error;
        std::filesystem::path file = {};
    };

    std::variant<Page, OtherQuotes, Image, UpdateCheck, UpdateDownload> payload;
};

}  // namespace trelvo
