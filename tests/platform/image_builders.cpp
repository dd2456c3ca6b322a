/*
 * Builds image bytes for tests: PNG through libpng and the platform encoder, JPEG through
 * TurboJPEG, and BMP, DIB and ICO containers written byte by byte in little-endian order, plus
 * DecodedImage constructors and a short text form for assertion messages. build_dib lays out the
 * header, palette, optional pre-encoded data, pixel rows and an optional AND mask; build_bmp puts
 * a 14-byte file header in front of it, and build_ico puts a directory in front of entry data
 * built by the caller.
 */
#include "image_builders.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/png_encode.h"

namespace trelvo::test {
namespace {

// Little-endian: low byte first.
void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes already present at `at`; the caller must have reserved them.
void set32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rows of `values` packed at `bits` per pixel, 4-byte aligned, in file order.
void put_rows(Bytes& out, uint32_t width, uint32_t rows, bool top_down, uint32_t bits,
              const std::vector<uint32_t>& values) {
    // Row bytes rounded up to a multiple of 4: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12,
    // so 9 pixel bytes and 3 of padding.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    for (uint32_t r = 0; r < rows; ++r) {
        // Bottom-up rows are written last image row first.
        const uint32_t y = top_down ? r : rows - 1 - r;
        Bytes row(stride, 0);
        for (uint32_t x = 0; x < width; ++x) {
            // at() throws if values holds fewer than width * rows entries.
            const uint32_t v = values.at(static_cast<size_t>(y) * width + x);
            if (bits < 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Sub-byte pixels are packed high bits first: at 4 bits, x = 0 shifts by 4 into
                // the high nibble and x = 1 by 0 into the low one.
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            } else {
                // Pixels of 8 bits or more are written as bits / 8 little-endian bytes.
                for (uint32_t b = 0; b < bits / 8; ++b) {
                    row[static_cast<size_t>(x) * (bits / 8) + b] =
                        static_cast<uint8_t>(v >> (8 * b));
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

// A PNG of raw samples written row by row through libpng; `fill` writes row y. Valid
// input never fails, so a libpng error is a broken test and stops loudly.
Bytes write_png(uint32_t width, uint32_t height, int bit_depth, int color_type,
                std::optional<uint32_t> gamma, const std::function<void(uint32_t, Bytes&)>& fill) {
    // A capture-free lambda converts to the function pointer libpng wants; abort keeps the handler
    // from returning, which libpng does not allow.
    auto on_error = [](png_structp, png_const_charp message) {
        std::fprintf(stderr, "write_png: %s\n", message);
        std::abort();
    };
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, nullptr);
    // If png is null, info stays null, so one check covers both creations.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) throw std::runtime_error("png_create_write_struct failed");
    Bytes out;
    // The write callback appends each block to out through the io pointer; no flush callback is
    // given.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
            sink->insert(sink->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Gamma in libpng fixed point, units of 1/100000.
    if (gamma) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*gamma));
    png_write_info(png, info);
    // libpng sizes the row for the chosen depth and colour type; fill must write all of it.
    Bytes row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < height; ++y) {
        fill(y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

DecodedImage make_image(uint32_t width, uint32_t height,
                        std::vector<std::array<uint8_t, 4>> pixels) {
    DecodedImage image{width, height, {}};
    for (const auto& p : pixels) image.rgba.insert(image.rgba.end(), p.begin(), p.end());
    // The pixel count must be exactly width * height; a 2x2 image needs four pixels.
    if (image.rgba.size() != static_cast<size_t>(width) * height * 4) {
        throw std::logic_error("make_image: wrong pixel count");
    }
    return image;
}

DecodedImage flat_image(uint32_t width, uint32_t height, std::array<uint8_t, 4> colour) {
    return make_image(
        width, height,
        std::vector<std::array<uint8_t, 4>>(static_cast<size_t>(width) * height, colour));
}

Bytes encode_png(const DecodedImage& image) {
    // Qualified so it calls the platform encoder, not this helper of the same name in
    // trelvo::test.
    auto png = trelvo::encode_png(image);
    if (!png) throw std::runtime_error(png.error());
    return std::move(*png);
}

Bytes encode_png16(const DecodedImage& image) {
    return write_png(image.width, image.height, 16, PNG_COLOR_TYPE_RGB_ALPHA, std::nullopt,
                     [&](uint32_t y, Bytes& row) {
                         // Each 8-bit sample becomes two equal bytes, which is v * 257 big-endian:
                         // 0x80 becomes 0x8080 = 32896.
                         for (size_t i = 0; i < static_cast<size_t>(image.width) * 4; ++i) {
                             const uint8_t v =
                                 image.rgba[static_cast<size_t>(y) * image.width * 4 + i];
                             row[2 * i] = v;  // big-endian v * 257
                             row[2 * i + 1] = v;
                         }
                     });
}

namespace {

// One JPEG through TurboJPEG, 4:4:4.
Bytes compress_jpeg(const uint8_t* pixels, uint32_t width, uint32_t height, int pixel_format,
                    int quality, int flags) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Pitch 0 means rows are packed with no padding; TurboJPEG allocates buffer, which is freed
    // before any throw.
    const int rc = tjCompress2(handle, pixels, static_cast<int>(width), 0, static_cast<int>(height),
                               pixel_format, &buffer, &size, TJSAMP_444, quality, flags);
    Bytes out;
    if (rc == 0) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    if (rc != 0) throw std::runtime_error("tjCompress2 failed");
    return out;
}

}  // namespace

Bytes encode_cmyk_jpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& inks) {
    // inks holds four bytes per pixel in CMYK order, compressed at quality 100.
    return compress_jpeg(inks.data(), width, height, TJPF_CMYK, 100, 0);
}

Bytes encode_jpeg(const DecodedImage& image, int quality, bool progressive) {
    return compress_jpeg(image.rgba.data(), image.width, image.height, TJPF_RGBA, quality,
                         progressive ? TJFLAG_PROGRESSIVE : 0);
}

// Finds the first baseline or progressive frame marker; height sits 5 bytes after the marker and
// width 7, both big-endian, and i + 9 < size keeps i + 8 in range.
Bytes with_jpeg_size(Bytes jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("with_jpeg_size: no frame header");
}

Bytes encode_png_with_gamma(const DecodedImage& image, uint32_t gamma) {
    return write_png(
        image.width, image.height, 8, PNG_COLOR_TYPE_RGB, gamma, [&](uint32_t y, Bytes& row) {
            for (uint32_t x = 0; x < image.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    row[x * 3 + c] = image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c];
                }
            }
        });
}

Bytes build_dib(const DibSpec& spec) {
    Bytes out;
    put32(out, spec.header_size);
    const bool top_down = spec.height < 0;
    const uint32_t stored_rows = static_cast<uint32_t>(top_down ? -spec.height : spec.height);
    // With an AND mask the stored height counts pixel rows and mask rows together, so a height of
    // 32 gives 16 rows of each.
    const uint32_t rows = spec.and_mask.empty() ? stored_rows : stored_rows / 2;
    const uint32_t width = static_cast<uint32_t>(spec.width);
    // The 12-byte core header has 16-bit size fields and no compression or palette count.
    if (spec.header_size == 12) {
        put16(out, static_cast<uint16_t>(spec.width));
        put16(out, static_cast<uint16_t>(spec.height));
        put16(out, 1);
        put16(out, spec.bpp);
    } else {
        put32(out, static_cast<uint32_t>(spec.width));
        put32(out, static_cast<uint32_t>(spec.height));
        put16(out, 1);
        put16(out, spec.bpp);
        put32(out, spec.compression);
        put32(out, 0);  // image size
        // 2835 pixels per metre, about 72 dpi, for both axes.
        put32(out, 2835);
        put32(out, 2835);
        // Colours used is the palette size.
        put32(out, static_cast<uint32_t>(spec.palette.size()));
        put32(out, 0);
        size_t mask_index = 0;
        // Pads the header to header_size; mask words fill only offsets 40 to 55, and the rest is
        // zero. A 108-byte header with four masks has them at 40, 44, 48 and 52.
        while (out.size() < spec.header_size) {
            const bool in_masks = out.size() < 56 && mask_index < spec.masks.size();
            put32(out, in_masks ? spec.masks[mask_index++] : 0);
        }
        // Trims the last word when header_size is not a multiple of 4.
        out.resize(spec.header_size);
        if (spec.header_size == 40) {
            // A 40-byte header has no mask fields, so the masks follow it as separate words.
            for (uint32_t m : spec.masks) put32(out, m);
        }
    }
    // Palette entries are stored blue, green, red, with a fourth zero byte except after a 12-byte
    // header.
    for (const auto& c : spec.palette) {
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        if (spec.header_size != 12) out.push_back(0);
    }
    // Pre-encoded data is copied as is, between the palette and any generated rows.
    out.insert(out.end(), spec.encoded.begin(), spec.encoded.end());
    if (!spec.values.empty()) put_rows(out, width, rows, top_down, spec.bpp, spec.values);
    if (!spec.and_mask.empty()) {
        std::vector<uint32_t> mask(spec.and_mask.begin(), spec.and_mask.end());
        put_rows(out, width, rows, top_down, 1, mask);
    }
    return out;
}

Bytes build_bmp(const DibSpec& spec) {
    Bytes dib = build_dib(spec);
    Bytes out = {'B', 'M'};
    put32(out, static_cast<uint32_t>(14 + dib.size()));
    put32(out, 0);
    put32(out, 0);  // pixel offset, set below
    // Pixel data starts after the file header, DIB header, palette and, for a 40-byte header, the
    // masks: a 40-byte header with two colours gives 14 + 40 + 8 = 62.
    size_t pixel_offset =
        14 + spec.header_size + spec.palette.size() * (spec.header_size == 12 ? 3 : 4);
    if (spec.header_size == 40) pixel_offset += spec.masks.size() * 4;
    set32(out, 10, static_cast<uint32_t>(pixel_offset));
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

Bytes build_ico(const std::vector<IcoEntry>& entries) {
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<uint16_t>(entries.size()));
    // Entry data begins after the 6-byte directory header and 16 bytes per entry: two entries put
    // the first data at 38.
    size_t offset = 6 + 16 * entries.size();
    for (const auto& e : entries) {
        // Width and height are single bytes; colour count and reserved are 0, and planes is 1.
        out.push_back(e.width);
        out.push_back(e.height);
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, e.bpp);
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, static_cast<uint32_t>(offset));
        offset += e.data.size();
    }
    for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

std::string describe(const DecodedImage& image) {
    std::ostringstream text;
    text << image.width << "x" << image.height << ":";
    // Prints at most the first 16 pixels (64 bytes), so messages stay short.
    for (size_t i = 0; i + 3 < image.rgba.size() && i < 64; i += 4) {
        text << " (" << int{image.rgba[i]} << "," << int{image.rgba[i + 1]} << ","
             << int{image.rgba[i + 2]} << "," << int{image.rgba[i + 3]} << ")";
    }
    return text.str();
}

}  // namespace trelvo::test
