#pragma once
// The program's services: the browser through xdg-open, the window's clipboard for text,
// xclip/wl-copy for images, GL textures, detached job threads.

#include "ui/services.h"

namespace trelvo {

class DesktopServices final : public Services {
  public:
    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
    std::expected<void, std::string> set_clipboard_image(const DecodedImage& image) override;
    kit::Texture upload_texture(const DecodedImage& image, std::string_view name) override;
    void start_job(JobKind kind, std::string input, std::function<void()> job) override;
};

}  // namespace trelvo
