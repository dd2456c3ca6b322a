// Our own BMP and ICO container code. Every offset and length read from the file is
// checked against the buffer before use; anything we do not decode is an error text.
//
// Supported: info headers of 12 (OS/2 core), 40, 52, 56, 108 and 124 bytes; 1, 4, 8, 16,
// 24 and 32 bits per pixel; BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS, BI_RLE8 and BI_RLE4;
// bottom-up and top-down rows. Embedded JPEG/PNG and CMYK bitmaps are refused.
//
// [SECTION] Byte helpers
// [SECTION] DIB (shared by BMP files and ICO entries)
// [SECTION] BMP file
// [SECTION] ICO

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/image_formats.h"

namespace trelvo::image_detail {
namespace {

// [SECTION] Byte helpers

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// [SECTION] DIB (shared by BMP files and ICO entries)

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// One colour channel packed in a 16- or 32-bit pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;  // largest value after shifting

    static std::optional<Channel> from_mask(uint32_t mask) {
        Channel c;
        c.mask = mask;
        if (mask == 0) return c;
        c.shift = std::countr_zero(mask);
        const uint32_t bits = mask >> c.shift;
        if ((bits & (bits + 1)) != 0) return std::nullopt;  // not one run of ones
        c.max = bits;
        return c;
    }

    uint8_t extract(uint32_t pixel) const {
        if (mask == 0) return 0;
        const uint64_t value = (pixel & mask) >> shift;
        return static_cast<uint8_t>((value * 255 + max / 2) / max);
    }
};

struct DibLayout {
    uint32_t header_size = 0;
    uint32_t width = 0;
    uint32_t rows = 0;  // image rows, the ICO mask excluded
    bool top_down = false;
    uint16_t bpp = 0;
    uint32_t compression = kBiRgb;
    uint64_t palette_count = 0;
    uint32_t palette_entry_size = 4;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
    uint64_t masks_after_header = 0;  // bytes of masks stored after the header
};

const char* compression_feature(uint32_t compression) {
    switch (compression) {
        case kBiJpeg:
            return "embedded JPEG";
        case kBiPng:
            return "embedded PNG";
        default:
            return nullptr;
    }
}

std::expected<DibLayout, std::string> read_dib_layout(std::span<const uint8_t> bytes,
                                                      size_t header_offset, bool icon) {
    DibLayout dib;
    if (!fits(bytes, header_offset, 4))
        return std::unexpected(format_error("Bmp", "truncated header"));
    dib.header_size = le32(bytes.data() + header_offset);
    switch (dib.header_size) {
        case 12:
        case 40:
        case 52:
        case 56:
        case 108:
        case 124:
            break;
        default:
            return std::unexpected(unsupported_feature(
                "Bmp", "info header of " + std::to_string(dib.header_size) + " bytes"));
    }
    if (!fits(bytes, header_offset, dib.header_size)) {
        return std::unexpected(format_error("Bmp", "truncated header"));
    }
    const uint8_t* h = bytes.data() + header_offset;

    int64_t width = 0;
    int64_t height = 0;
    if (dib.header_size == 12) {
        width = le16(h + 4);
        height = le16(h + 6);
        dib.bpp = le16(h + 10);
        dib.palette_entry_size = 3;
    } else {
        width = static_cast<int32_t>(le32(h + 4));
        height = static_cast<int32_t>(le32(h + 8));
        dib.bpp = le16(h + 14);
        dib.compression = le32(h + 16);
        dib.palette_count = le32(h + 32);
    }

    if (const char* feature = compression_feature(dib.compression)) {
        return std::unexpected(unsupported_feature("Bmp", feature));
    }
    if (dib.compression != kBiRgb && dib.compression != kBiBitfields &&
        dib.compression != kBiAlphaBitfields && dib.compression != kBiRle8 &&
        dib.compression != kBiRle4) {
        return std::unexpected(
            unsupported_feature("Bmp", "compression type " + std::to_string(dib.compression)));
    }
    switch (dib.bpp) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return std::unexpected(
                format_error("Bmp", "invalid bit count " + std::to_string(dib.bpp)));
    }
    const bool bitfields = dib.compression == kBiBitfields || dib.compression == kBiAlphaBitfields;
    if (bitfields && dib.bpp != 16 && dib.bpp != 32) {
        return std::unexpected(format_error("Bmp", "bit fields need 16 or 32 bits per pixel"));
    }
    if ((dib.compression == kBiRle8 && dib.bpp != 8) ||
        (dib.compression == kBiRle4 && dib.bpp != 4)) {
        return std::unexpected(format_error("Bmp", "RLE with a mismatched bit count"));
    }

    if (width <= 0) return std::unexpected(format_error("Bmp", "invalid width"));
    if (height == 0) return std::unexpected(format_error("Bmp", "invalid height"));
    dib.top_down = height < 0;
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    if (icon) rows /= 2;  // the stored height counts the AND mask too
    if (rows == 0) return std::unexpected(format_error("Bmp", "invalid height"));
    dib.width = static_cast<uint32_t>(width);
    dib.rows = static_cast<uint32_t>(rows);

    // Checked from the header alone, before anything is allocated.
    if (auto fits = check_memory_limit(dib.width, dib.rows); !fits) {
        return std::unexpected(fits.error());
    }

    if (dib.bpp <= 8) {
        const uint64_t full = uint64_t{1} << dib.bpp;
        if (dib.palette_count == 0) dib.palette_count = full;
        if (dib.palette_count > 256) {
            return std::unexpected(format_error("Bmp", "palette too large"));
        }
    }

    if (bitfields) {
        const uint64_t count = dib.compression == kBiAlphaBitfields ? 4 : 3;
        uint64_t in_header = 0;
        if (dib.header_size >= 52) in_header = 3;
        if (dib.header_size >= 56) in_header = 4;
        for (uint64_t i = 0; i < std::min(count, in_header); ++i)
            dib.masks[i] = le32(h + 40 + 4 * i);
        if (dib.header_size >= 56) dib.masks[3] = le32(h + 52);
        if (count > in_header) {
            dib.masks_after_header = (count - in_header) * 4;
            const uint64_t at = header_offset + dib.header_size;
            if (!fits(bytes, at, dib.masks_after_header)) {
                return std::unexpected(format_error("Bmp", "truncated bit masks"));
            }
            for (uint64_t i = in_header; i < count; ++i) {
                dib.masks[i] = le32(bytes.data() + at + 4 * (i - in_header));
            }
        }
    } else if (dib.bpp == 16) {
        dib.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (dib.bpp == 32) {
        // The fourth byte counts as alpha only when some pixel sets it (see decode_dib).
        dib.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    return dib;
}

using Palette = std::vector<std::array<uint8_t, 4>>;

constexpr std::array<uint8_t, 4> kBlack = {0, 0, 0, 255};

// RLE8 and RLE4: runs and escapes over the rows in file order. Pixels the stream skips
// (delta, end of line, end of bitmap) stay transparent; runs past the row's end are
// dropped. Every step reads at least two bytes, so the work is bounded by the data.
std::expected<void, std::string> decode_rle(std::span<const uint8_t> data, const DibLayout& dib,
                                            const Palette& palette, DecodedImage& out) {
    const bool rle4 = dib.compression == kBiRle4;
    const std::string truncated = format_error("Bmp", "truncated pixel data");
    uint64_t x = 0;
    uint64_t r = 0;  // row in file order
    size_t pos = 0;
    auto put = [&](uint32_t index) {
        if (x < dib.width) {
            const uint64_t y = dib.top_down ? r : dib.rows - 1 - r;
            const auto& colour = index < palette.size() ? palette[index] : kBlack;
            std::copy(colour.begin(), colour.end(), out.rgba.data() + (y * dib.width + x) * 4);
        }
        ++x;
    };
    while (r < dib.rows) {
        if (data.size() - pos < 2) return std::unexpected(truncated);
        const uint8_t count = data[pos];
        const uint8_t value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++r;
                break;
            case 1:  // end of bitmap
                return {};
            case 2:  // delta: right, then towards the last row in file order
                if (data.size() - pos < 2) return std::unexpected(truncated);
                x += data[pos];
                r += data[pos + 1];
                pos += 2;
                break;
            default: {  // absolute run, padded to an even byte count
                const size_t bytes = rle4 ? (value + 1u) / 2 : value;
                if (data.size() - pos < bytes) return std::unexpected(truncated);
                for (unsigned i = 0; i < value; ++i) {
                    const uint8_t b = data[pos + (rle4 ? i / 2 : i)];
                    put(rle4 ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
                }
                pos += std::min(data.size() - pos, bytes + (bytes & 1));
            }
        }
    }
    return {};
}

// Decodes the DIB whose info header starts at `header_offset`. `pixel_offset` is the BMP
// file's pixel data offset; without it (ICO entries) the pixels follow the palette.
DecodeResult decode_dib(std::span<const uint8_t> bytes, size_t header_offset,
                        std::optional<uint64_t> pixel_offset, bool icon) {
    auto layout = read_dib_layout(bytes, header_offset, icon);
    if (!layout) return std::unexpected(layout.error());
    const DibLayout& dib = *layout;

    std::array<std::optional<Channel>, 4> channels;
    for (size_t i = 0; i < 4; ++i) {
        channels[i] = Channel::from_mask(dib.masks[i]);
        if (!channels[i]) return std::unexpected(format_error("Bmp", "invalid bit mask"));
    }

    const uint64_t palette_offset =
        uint64_t{header_offset} + dib.header_size + dib.masks_after_header;
    const uint64_t palette_bytes = dib.palette_count * dib.palette_entry_size;
    // Above 8 bits a palette is only a hint; it matters when the pixels follow it.
    const bool palette_needed = dib.bpp <= 8 || !pixel_offset;
    if (palette_needed && !fits(bytes, palette_offset, palette_bytes)) {
        return std::unexpected(format_error("Bmp", "truncated palette"));
    }
    Palette palette;
    if (dib.bpp <= 8) {
        palette.reserve(dib.palette_count);
        for (uint64_t i = 0; i < dib.palette_count; ++i) {
            const uint8_t* e = bytes.data() + palette_offset + i * dib.palette_entry_size;
            palette.push_back({e[2], e[1], e[0], 255});
        }
    }

    const uint64_t data_offset = pixel_offset.value_or(palette_offset + palette_bytes);
    if (dib.compression == kBiRle8 || dib.compression == kBiRle4) {
        if (data_offset > bytes.size()) {
            return std::unexpected(format_error("Bmp", "truncated pixel data"));
        }
        DecodedImage out;
        out.width = dib.width;
        out.height = dib.rows;
        out.rgba.assign(static_cast<size_t>(dib.width) * dib.rows * 4, 0);
        if (auto decoded = decode_rle(bytes.subspan(data_offset), dib, palette, out); !decoded) {
            return std::unexpected(decoded.error());
        }
        return out;
    }
    const uint64_t stride = (uint64_t{dib.width} * dib.bpp + 31) / 32 * 4;
    const uint64_t row_bytes = (uint64_t{dib.width} * dib.bpp + 7) / 8;
    // The last row's padding is often cut off; the pixels themselves must all be there.
    if (!fits(bytes, data_offset, stride * (dib.rows - 1) + row_bytes)) {
        return std::unexpected(format_error("Bmp", "truncated pixel data"));
    }

    DecodedImage out;
    out.width = dib.width;
    out.height = dib.rows;
    out.rgba.resize(static_cast<size_t>(dib.width) * dib.rows * 4);
    bool any_alpha = false;
    for (uint32_t r = 0; r < dib.rows; ++r) {
        const uint8_t* src = bytes.data() + data_offset + stride * r;
        const uint32_t y = dib.top_down ? r : dib.rows - 1 - r;
        uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * dib.width * 4;
        for (uint32_t x = 0; x < dib.width; ++x, dst += 4) {
            if (dib.bpp <= 8) {
                const uint32_t bit = x * dib.bpp;
                const uint32_t shift = 8 - dib.bpp - bit % 8;
                const uint32_t index = (src[bit / 8] >> shift) & ((1u << dib.bpp) - 1);
                const auto& colour = index < palette.size() ? palette[index] : kBlack;
                std::copy(colour.begin(), colour.end(), dst);
            } else if (dib.bpp == 24) {
                const uint8_t* p = src + uint64_t{x} * 3;
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
                dst[3] = 255;
            } else {
                const uint32_t pixel =
                    dib.bpp == 16 ? le16(src + uint64_t{x} * 2) : le32(src + uint64_t{x} * 4);
                for (size_t c = 0; c < 3; ++c) dst[c] = channels[c]->extract(pixel);
                dst[3] = channels[3]->extract(pixel);
                any_alpha = any_alpha || dst[3] != 0;
            }
        }
    }

    // A fourth channel that is zero everywhere is padding, not transparency.
    const bool colour_has_alpha = dib.masks[3] != 0 && any_alpha;
    if (!colour_has_alpha) {
        for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    }

    if (icon && !colour_has_alpha) {
        const uint64_t mask_offset = data_offset + stride * dib.rows;
        const uint64_t mask_stride = (uint64_t{dib.width} + 31) / 32 * 4;
        // Old icons sometimes end without their mask; they then show opaque.
        if (fits(bytes, mask_offset, mask_stride * dib.rows)) {
            for (uint32_t r = 0; r < dib.rows; ++r) {
                const uint8_t* src = bytes.data() + mask_offset + mask_stride * r;
                const uint32_t y = dib.top_down ? r : dib.rows - 1 - r;
                uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * dib.width * 4;
                for (uint32_t x = 0; x < dib.width; ++x) {
                    if ((src[x / 8] >> (7 - x % 8)) & 1) dst[static_cast<size_t>(x) * 4 + 3] = 0;
                }
            }
        }
    }
    return out;
}

}  // namespace

// [SECTION] BMP file

DecodeResult decode_bmp(std::span<const uint8_t> bytes) {
    constexpr size_t kFileHeaderSize = 14;
    if (bytes.size() < kFileHeaderSize + 4) {
        return std::unexpected(format_error("Bmp", "truncated header"));
    }
    const uint32_t pixel_offset = le32(bytes.data() + 10);
    return decode_dib(bytes, kFileHeaderSize, pixel_offset, false);
}

// [SECTION] ICO

DecodeResult decode_ico(std::span<const uint8_t> bytes) {
    constexpr size_t kDirHeaderSize = 6;
    constexpr size_t kEntrySize = 16;
    if (bytes.size() < kDirHeaderSize || le16(bytes.data()) != 0 || le16(bytes.data() + 2) != 1) {
        return std::unexpected(format_error("Ico", "invalid directory header"));
    }
    const uint16_t count = le16(bytes.data() + 4);
    if (count == 0) return std::unexpected(format_error("Ico", "no images in the directory"));
    if (!fits(bytes, kDirHeaderSize, uint64_t{count} * kEntrySize)) {
        return std::unexpected(format_error("Ico", "truncated directory"));
    }

    // The largest entry wins; ties go to more bits per pixel, then to the earlier entry.
    std::optional<std::span<const uint8_t>> best;
    uint64_t best_area = 0;
    uint16_t best_bpp = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes.data() + kDirHeaderSize + size_t{i} * kEntrySize;
        const uint64_t width = e[0] == 0 ? 256 : e[0];
        const uint64_t height = e[1] == 0 ? 256 : e[1];
        const uint16_t bpp = le16(e + 6);
        const uint32_t length = le32(e + 8);
        const uint32_t offset = le32(e + 12);
        if (length == 0 || offset >= bytes.size()) continue;
        const uint64_t area = width * height;
        if (best && (area < best_area || (area == best_area && bpp <= best_bpp))) continue;
        // A size that runs past the end is common in the wild; take what is there.
        const uint64_t available = std::min<uint64_t>(length, bytes.size() - offset);
        best = bytes.subspan(offset, static_cast<size_t>(available));
        best_area = area;
        best_bpp = bpp;
    }
    if (!best) return std::unexpected(format_error("Ico", "no image entry inside the file"));

    if (has_png_signature(*best)) return decode_png(*best);
    return decode_dib(*best, 0, std::nullopt, true);
}

}  // namespace trelvo::image_detail
