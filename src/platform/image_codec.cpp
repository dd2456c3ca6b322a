// Image decoding: format sniffing, JPEG through TurboJPEG, and triangle-filter scaling.
// PNG lives in png_decode.cpp, BMP and ICO in bmp_ico.cpp.
//
// [SECTION] Shared texts and limits
// [SECTION] JPEG
// [SECTION] Format sniffing and dispatch
// [SECTION] Scaling

#include "platform/image_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/image_formats.h"

namespace trelvo {
namespace image_detail {

// [SECTION] Shared texts and limits

std::expected<void, std::string> check_memory_limit(uint64_t width, uint64_t height,
                                                    uint64_t working_bytes) {
    // Both are at most 2^32 - 1, so the product of the first two cannot overflow; the
    // division form keeps the "* 4" from overflowing too.
    const uint64_t pixels = width * height;
    if (pixels > kImageMemoryLimit / 4) return std::unexpected(std::string(kMemoryLimitText));
    if (working_bytes > kImageMemoryLimit - pixels * 4)
        return std::unexpected(std::string(kMemoryLimitText));
    // A picture the renderer could not upload is refused before its pixels are made.
    return check_image_side(width, height, image_side_limit());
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

// [SECTION] JPEG

namespace {

uint16_t read_be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

struct JpegFrame {
    uint8_t type = 0;  // the SOFn marker's second byte
    bool multi_scan = false;

    bool arithmetic() const { return type >= 0xC9; }
    bool progressive() const {
        return type == 0xC2 || type == 0xC6 || type == 0xCA || type == 0xCE;
    }
};

// The frame type and whether more than one scan follows, from a walk over the markers
// (entropy-coded data is skipped byte by byte up to the next marker).
JpegFrame read_jpeg_frame(std::span<const uint8_t> bytes) {
    JpegFrame frame;
    int scans = 0;
    size_t pos = 2;
    while (pos + 4 <= bytes.size()) {
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t marker = bytes[pos + 1];
        // Fill bytes, stuffed zeros, restart markers and TEM stand alone.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9) break;
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && frame.type == 0) frame.type = marker;
        if (marker == 0xDA) ++scans;
        pos += 2 + size_t{read_be16(bytes.data() + pos + 2)};
    }
    frame.multi_scan = frame.progressive() || scans > 1;
    return frame;
}

// Blocks of 8 x 8 samples, over all components.
uint64_t jpeg_blocks(uint64_t width, uint64_t height, int subsampling, int colorspace) {
    const uint64_t full = ((width + 7) / 8) * ((height + 7) / 8);
    if (colorspace == TJCS_GRAY) return full;
    const int components = (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) ? 4 : 3;
    uint64_t per_chroma = full;  // unknown sampling: as many as the full-size component
    if (subsampling >= 0 && subsampling < TJ_NUMSAMP) {
        const uint64_t mcu_blocks =
            uint64_t(tjMCUWidth[subsampling] / 8) * uint64_t(tjMCUHeight[subsampling] / 8);
        per_chroma = (full + mcu_blocks - 1) / mcu_blocks;
    }
    return full + (components - 1) * per_chroma;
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
    const JpegFrame frame = read_jpeg_frame(bytes);
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    // A picture of several scans is decoded from a buffer of all its coefficients (two
    // bytes each, 64 per block), which counts against the limit with the pixels.
    const uint64_t coefficients =
        frame.multi_scan ? jpeg_blocks(w, h, subsampling, colorspace) * 128 : 0;
    if (auto fits = check_memory_limit(w, h, coefficients); !fits) {
        return std::unexpected(fits.error());
    }
    // Huffman coding spends at least one bit on every block of the full-size component (its
    // DC difference); a shorter file is broken, and would still cost the whole decode.
    // Arithmetic coding can go far below a bit, so it has no such bound.
    const uint64_t full_blocks = ((w + 7) / 8) * ((h + 7) / 8);
    if (!frame.arithmetic() && uint64_t{bytes.size()} * 8 < full_blocks) {
        return std::unexpected(format_error("Jpeg", "file too short for its image size"));
    }

    DecodedImage out;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // TurboJPEG will not turn CMYK or YCCK into RGB; such files come out as CMYK and are
    // converted below.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // Any warning ends the decode: a truncated or corrupt file must not pass for a whole
    // picture with grey where data was missing, and a hostile one must not run on through
    // thousands of scans.
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      out.rgba.data(), width, 0, height, cmyk ? TJPF_CMYK : TJPF_RGBA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        return std::unexpected(format_error("Jpeg", tjGetErrorStr2(handle.get())));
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
    std::vector<double> raw;  // one output's weights before normalising; reused
    raw.reserve(static_cast<size_t>(2 * radius) + 3);
    for (uint32_t i = 0; i < dst_size; ++i) {
        const double center = (i + 0.5) * scale - 0.5;
        const double lo = std::max(0.0, std::floor(center - radius));
        const double hi = std::min<double>(src_size - 1, std::ceil(center + radius));
        Taps& taps = all[i];
        taps.first = static_cast<uint32_t>(lo);
        double sum = 0;
        raw.clear();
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
        taps.weights.resize(raw.size());
        for (size_t k = 0; k < raw.size(); ++k) taps.weights[k] = static_cast<float>(raw[k] / sum);
    }
    return all;
}

uint8_t to_byte(float value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Where a pass reads and writes: element `i` of line `j` is at (j * line + i * step) * 4.
struct Layout {
    size_t line;
    size_t step;
    size_t at(size_t j, size_t i) const { return (j * line + i * step) * 4; }
};

// First pass, from the 8-bit source: alpha-weighted colour sums along one axis.
void filter_source(const uint8_t* src, Layout in, float* dst, Layout out, size_t lines,
                   const std::vector<Taps>& taps_of) {
    for (size_t j = 0; j < lines; ++j) {
        for (size_t o = 0; o < taps_of.size(); ++o) {
            float acc[4] = {0, 0, 0, 0};
            const Taps& taps = taps_of[o];
            // Raw pointers: a tall picture scaled to an icon runs thousands of taps a sample.
            const float* weight = taps.weights.data();
            const size_t count = taps.weights.size();
            const size_t stride = in.step * 4;
            const uint8_t* base = src + in.at(j, taps.first);
            for (size_t k = 0; k < count; ++k) {
                const uint8_t* p = base + k * stride;
                const float wa = weight[k] * p[3];
                acc[0] += wa * p[0];
                acc[1] += wa * p[1];
                acc[2] += wa * p[2];
                acc[3] += wa;
            }
            std::copy(acc, acc + 4, dst + out.at(j, o));
        }
    }
}

// Second pass, along the other axis, back to unweighted 8-bit colour.
void filter_sums(const float* src, Layout in, uint8_t* dst, Layout out, size_t lines,
                 const std::vector<Taps>& taps_of) {
    for (size_t j = 0; j < lines; ++j) {
        for (size_t o = 0; o < taps_of.size(); ++o) {
            double acc[4] = {0, 0, 0, 0};
            const Taps& taps = taps_of[o];
            const float* weight = taps.weights.data();
            const size_t count = taps.weights.size();
            const size_t stride = in.step * 4;
            const float* base = src + in.at(j, taps.first);
            for (size_t k = 0; k < count; ++k) {
                const float* p = base + k * stride;
                const double w = weight[k];
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
                acc[3] += w * p[3];
            }
            uint8_t* px = dst + out.at(j, o);
            px[3] = to_byte(static_cast<float>(acc[3]));
            if (acc[3] > 0) {
                for (int c = 0; c < 3; ++c) px[c] = to_byte(static_cast<float>(acc[c] / acc[3]));
            }
        }
    }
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
    // (meaningless) colour into the edges. The pass that leaves the smaller buffer between
    // the two goes first: a tall, thin picture scaled across first would need a buffer of
    // the new width times the whole old height.
    const size_t in_w = image.width;
    const size_t in_h = image.height;
    const std::vector<Taps> across = triangle_taps(image.width, width);
    const std::vector<Taps> down = triangle_taps(image.height, height);
    if (size_t{width} * in_h <= in_w * height) {
        std::vector<float> rows(size_t{width} * in_h * 4);  // new width, old height
        filter_source(image.rgba.data(), {in_w, 1}, rows.data(), {width, 1}, in_h, across);
        filter_sums(rows.data(), {1, width}, out.rgba.data(), {1, width}, width, down);
    } else {
        std::vector<float> columns(in_w * height * 4);  // old width, new height
        filter_source(image.rgba.data(), {1, in_w}, columns.data(), {1, in_w}, in_w, down);
        filter_sums(columns.data(), {in_w, 1}, out.rgba.data(), {width, 1}, height, across);
    }
    return out;
}

namespace {
std::atomic<uint32_t> g_image_side_limit{kDefaultImageSideLimit};
}  // namespace

void set_image_side_limit(uint32_t pixels) {
    if (pixels > 0) g_image_side_limit.store(pixels, std::memory_order_relaxed);
}

uint32_t image_side_limit() {
    return g_image_side_limit.load(std::memory_order_relaxed);
}

std::expected<void, std::string> check_image_side(uint64_t width, uint64_t height, uint32_t limit) {
    if (width <= limit && height <= limit) return {};
    return std::unexpected("The image is too large to show: " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels, at most " + std::to_string(limit) +
                           " per side");
}

}  // namespace trelvo
