/*
 * Checks that an address is http or https before passing it to the services, percent-encodes the
 * non-ASCII bytes of URLs, copies decoded images to the clipboard with a status text, and uploads
 * image textures when they are first asked for. The QueryApp overload of open_url only forwards to
 * the Services one, so the scheme check applies to both. Textures are cached in app.textures under
 * the same key as the decoded image in app.images.
 */
#include "ui/handoff.h"

#include "common/text.h"
#include "ui/failure_texts.h"

namespace trelvo {

namespace {

bool is_web_url(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (url.size() > scheme.size() && ascii_iequal(url.substr(0, scheme.size()), scheme)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::expected<void, std::string> open_url(QueryApp& app, const std::string& url) {
    return open_url(*app.services, url);
}

std::expected<void, std::string> open_url(Services& services, const std::string& url) {
    if (!is_web_url(url)) {
        return std::unexpected("refused to open an address that is not an http or https URL");
    }
    return services.open_url(url);
}

std::string ascii_url(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // Byte 0xE9 yields '%', kHex[0xE] 'E' and kHex[0x9] '9', giving "%E9".
            out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return out;
}

std::expected<void, std::string> copy_image_to_clipboard(QueryApp& app, const std::string& key) {
    const auto it = app.images.find(key);
    if (it == app.images.end()) return std::unexpected(std::string("图片尚未加载"));
    if (auto done = app.services->set_clipboard_image(it->second); !done) {
        return std::unexpected(failure_text(UiFailure::ClipboardWrite, done.error()));
    }
    return {};
}

std::string clipboard_status_text(const std::expected<void, std::string>& copied,
                                  std::string_view success_text) {
    if (!copied) return failure_text(UiFailure::Copy, copied.error());
    return std::string(success_text);
}

std::optional<kit::Texture> texture_for_url(QueryApp& app, const std::string& key) {
    // A cached texture is returned first, so each key is uploaded at most once.
    if (const auto it = app.textures.find(key); it != app.textures.end()) return it->second;
    const auto image = app.images.find(key);
    if (image == app.images.end()) return std::nullopt;
    const kit::Texture texture = app.services->upload_texture(image->second, "img");
    app.textures.emplace(key, texture);
    return texture;
}

}  // namespace trelvo
