// Image decoding: format sniffing, PNG through libpng's simplified API, JPEG through
// TurboJPEG, and triangle-filter scaling. BMP and ICO live in bmp_ico.cpp.
//
// [SECTION] Shared texts and limits
// [SECTION] PNG
// [SECTION] JPEG
// [SECTION] Format sniffing and dispatch
// [SECTION] Scaling

#include "platform/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/image_formats.h"

namespace trelvo {
namespace image_detail {

// [SECTION] Shared texts and limits

std::optional<std::string> check_memory_limit(uint64_t width, uint64_t height) {
    // Both are at most 2^32 - 1, so the product of the first two cannot overflow; the
    // division form keeps the "* 4" from overflowing too.
    const uint64_t pixels = width * height;
    if (pixels > kImageMemoryLimit / 4) return std::string(kMemoryLimitText);
    return std::nullopt;
}

std::string format_error(std::string_view format, std::string_view detail) {
    std::string text = "Format error decoding ";
    text += format;
    text += ": ";
    text += detail;
    return text;
}

std::string unsupported_feature(std::string_view format, std::string_view feature) {
    std::string text = "The decoder for ";
    text += format;
    text += " does not support the format feature ";
    text += feature;
    return text;
}

// [SECTION] PNG

namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool has_png_signature(std::span<const uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

DecodeResult decode_png(std::span<const uint8_t> bytes) {
    // The size comes from IHDR, read by hand, so the memory limit holds before libpng
    // reads (and allocates for) anything else.
    constexpr size_t kIhdrEnd = 8 + 8 + 13;
    if (bytes.size() < kIhdrEnd || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return std::unexpected(format_error("Png", "missing or truncated IHDR chunk"));
    }
    const uint32_t header_width = read_be32(bytes.data() + 16);
    const uint32_t header_height = read_be32(bytes.data() + 20);
    if (header_width == 0 || header_height == 0) {
        return std::unexpected(format_error("Png", "invalid image size"));
    }
    if (auto error = check_memory_limit(header_width, header_height)) {
        return std::unexpected(*error);
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Frees libpng's state on every path; safe after libpng has freed it itself.
    auto release = std::unique_ptr<png_image, void (*)(png_image*)>(
        &image, [](png_image* img) { png_image_free(img); });

    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::unexpected(format_error("Png", image.message));
    }
    if (auto error = check_memory_limit(image.width, image.height)) {
        return std::unexpected(*error);
    }
    // 8-bit sRGB output: libpng leaves alpha unpremultiplied in this format.
    image.format = PNG_FORMAT_RGBA;
    // Without the flag libpng takes untagged 16-bit samples for linear light and brightens
    // them on the way to sRGB; such files are sRGB like any other.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    DecodedImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        return std::unexpected(format_error("Png", image.message));
    }
    return out;
}

// [SECTION] JPEG

namespace {

// TurboJPEG reports a truncated file as a mere warning and fills the missing rows with
// grey; a broken download must not pass for a whole picture.
bool is_truncation_warning(std::string_view message) {
    return message.find("Premature end of JPEG file") != std::string_view::npos ||
           message.find("premature end of data segment") != std::string_view::npos;
}

DecodeResult decode_jpeg(std::span<const uint8_t> bytes) {
    auto handle = std::unique_ptr<void, int (*)(tjhandle)>(tjInitDecompress(), tjDestroy);
    if (!handle) return std::unexpected(format_error("Jpeg", tjGetErrorStr2(nullptr)));

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &subsampling, &colorspace) != 0) {
        return std::unexpected(format_error("Jpeg", tjGetErrorStr2(handle.get())));
    }
    if (width <= 0 || height <= 0) {
        return std::unexpected(format_error("Jpeg", "invalid image size"));
    }
    if (auto error =
            check_memory_limit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
        return std::unexpected(*error);
    }

    DecodedImage out;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // TurboJPEG will not turn CMYK or YCCK into RGB; such files come out as CMYK and are
    // converted below.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      out.rgba.data(), width, 0, height, cmyk ? TJPF_CMYK : TJPF_RGBA, 0) != 0) {
        const std::string message = tjGetErrorStr2(handle.get());
        // Other warnings (stray bytes between markers and the like) leave a whole picture.
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING || is_truncation_warning(message)) {
            return std::unexpected(format_error("Jpeg", message));
        }
    }
    if (cmyk) {
        // CMYK JPEGs (Adobe's) store inverted inks: each colour is its inverted ink scaled by
        // the inverted black.
        for (size_t i = 0; i < out.rgba.size(); i += 4) {
            uint8_t* px = out.rgba.data() + i;
            const unsigned k = px[3];
            for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * k + 127) / 255);
            px[3] = 255;
        }
    }
    return out;
}

}  // namespace
}  // namespace image_detail

// [SECTION] Format sniffing and dispatch

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Formats we recognise but do not decode, named as in the error text.
const char* unsupported_format_name(std::span<const uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "GIF8"sv)) return "Gif";
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return "WebP";
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv)) return "Tiff";
    if (starts_with(bytes, "qoif"sv)) return "Qoi";
    if (starts_with(bytes, "farbfeld"sv)) return "Farbfeld";
    if (starts_with(bytes, "#?RADIANCE"sv)) return "Hdr";
    if (starts_with(bytes, "\x76\x2f\x31\x01"sv)) return "OpenExr";
    if (starts_with(bytes, "DDS "sv)) return "Dds";
    if (starts_with(bytes, "ftypavif"sv, 4)) return "Avif";
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return "Pnm";
    return nullptr;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_image(std::span<const uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (image_detail::has_png_signature(bytes)) return image_detail::decode_png(bytes);
    if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return image_detail::decode_jpeg(bytes);
    if (starts_with(bytes, "BM"sv)) return image_detail::decode_bmp(bytes);
    if (starts_with(bytes, "\x00\x00\x01\x00"sv)) return image_detail::decode_ico(bytes);
    if (const char* name = unsupported_format_name(bytes)) {
        return std::unexpected(std::string("The image format ") + name + " is not supported");
    }
    return std::unexpected(std::string("The image format could not be determined"));
}

// [SECTION] Scaling

namespace {

// Source taps of one output sample along one axis, weights summing to 1.
struct Taps {
    uint32_t first = 0;
    std::vector<float> weights;
};

// Triangle filter widened by the scale factor when shrinking, so every source pixel
// contributes; taps outside the image are dropped and the rest renormalised.
std::vector<Taps> triangle_taps(uint32_t src_size, uint32_t dst_size) {
    std::vector<Taps> all(dst_size);
    const double scale = static_cast<double>(src_size) / dst_size;
    const double radius = std::max(1.0, scale);
    for (uint32_t i = 0; i < dst_size; ++i) {
        const double center = (i + 0.5) * scale - 0.5;
        const double lo = std::max(0.0, std::floor(center - radius));
        const double hi = std::min<double>(src_size - 1, std::ceil(center + radius));
        Taps& taps = all[i];
        taps.first = static_cast<uint32_t>(lo);
        double sum = 0;
        std::vector<double> raw;
        for (double x = lo; x <= hi; x += 1) {
            const double w = std::max(0.0, 1.0 - std::abs(x - center) / radius);
            raw.push_back(w);
            sum += w;
        }
        if (sum <= 0) {  // cannot happen with radius >= 1, but never divide by zero
            raw.assign(1, 1.0);
            sum = 1;
            taps.first = static_cast<uint32_t>(std::clamp(std::round(center), 0.0, src_size - 1.0));
        }
        taps.weights.reserve(raw.size());
        for (double w : raw) taps.weights.push_back(static_cast<float>(w / sum));
    }
    return all;
}

uint8_t to_byte(float value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

DecodedImage resize_image(const DecodedImage& image, uint32_t width, uint32_t height) {
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    if (width == 0 || height == 0 || image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return out;
    }

    // Filtering runs on alpha-weighted colour so transparent pixels do not bleed their
    // (meaningless) colour into the edges.
    const std::vector<Taps> across = triangle_taps(image.width, width);
    std::vector<float> rows(static_cast<size_t>(width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* src = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
        float* dst = rows.data() + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const Taps& taps = across[x];
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const uint8_t* p = src + (static_cast<size_t>(taps.first) + k) * 4;
                const float wa = taps.weights[k] * p[3];
                acc[0] += wa * p[0];
                acc[1] += wa * p[1];
                acc[2] += wa * p[2];
                acc[3] += wa;
            }
            std::copy(acc, acc + 4, dst + static_cast<size_t>(x) * 4);
        }
    }

    const std::vector<Taps> down = triangle_taps(image.height, height);
    for (uint32_t y = 0; y < height; ++y) {
        const Taps& taps = down[y];
        uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const float* p =
                    rows.data() + ((static_cast<size_t>(taps.first) + k) * width + x) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += static_cast<double>(taps.weights[k]) * p[c];
            }
            uint8_t* px = dst + static_cast<size_t>(x) * 4;
            px[3] = to_byte(static_cast<float>(acc[3]));
            if (acc[3] > 0) {
                for (int c = 0; c < 3; ++c) px[c] = to_byte(static_cast<float>(acc[c] / acc[3]));
            }
        }
    }
    return out;
}

}  // namespace trelvo
