// PNG decoding through libpng's read API. The stored samples come out as they are: no
// gAMA, sRGB or iCCP correction is applied (as browsers that ignore gAMA and other image
// decoders show them), 16-bit samples are scaled to 8 bits.

#include <png.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/image_formats.h"

namespace trelvo::image_detail {
namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate packs at most about 1,032 bytes into one (a run of 258 in under two bits).
constexpr uint64_t kDeflateBestRatio = 1032;

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Everything libpng's callbacks and the longjmp touch; owned by decode_png.
struct PngJob {
    std::span<const uint8_t> bytes;
    size_t pos = 0;
    std::string message;  // of the error that ended the read
    DecodedImage* out = nullptr;
    std::vector<png_bytep>* rows = nullptr;
};

void on_error(png_structp png, png_const_charp message) {
    static_cast<PngJob*>(png_get_error_ptr(png))->message = message ? message : "";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->bytes.size() - job->pos) png_error(png, "unexpected end of file");
    std::memcpy(out, job->bytes.data() + job->pos, length);
    job->pos += length;
}

// The libpng calls. No C++ object with a destructor is made in here, so the longjmp of
// an error skips none; the job's buffers belong to the caller.
bool read_png(png_structp png, png_infop info, PngJob& job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &job, read_bytes);
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    const bool has_alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        png_error(png, "unexpected row layout");
    }
    job.out->width = width;
    job.out->height = height;
    job.out->rgba.resize(static_cast<size_t>(width) * height * 4);
    job.rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        (*job.rows)[y] = job.out->rgba.data() + static_cast<size_t>(y) * width * 4;
    }
    png_read_image(png, job.rows->data());
    return true;
}

}  // namespace

bool has_png_signature(std::span<const uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

DecodeResult decode_png(std::span<const uint8_t> bytes) {
    // The size comes from IHDR, read by hand, so the bounds hold before libpng reads (and
    // allocates for) anything else.
    constexpr size_t kIhdrEnd = 8 + 8 + 13;
    if (bytes.size() < kIhdrEnd || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return std::unexpected(format_error("Png", "missing or truncated IHDR chunk"));
    }
    const uint32_t width = read_be32(bytes.data() + 16);
    const uint32_t height = read_be32(bytes.data() + 20);
    if (width == 0 || height == 0)
        return std::unexpected(format_error("Png", "invalid image size"));
    // libpng keeps two rows of the stored samples (this one and the one above, for the
    // filters) besides the pixels.
    static constexpr uint8_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    const uint8_t depth = bytes[24];
    const uint8_t colour = bytes[25];
    const bool known = colour < sizeof kChannels && kChannels[colour] != 0 && depth <= 16;
    const uint64_t row = known ? (uint64_t{width} * kChannels[colour] * depth + 7) / 8 + 1 : 0;
    if (auto fits = check_memory_limit(width, height, 2 * row); !fits) {
        return std::unexpected(fits.error());
    }

    // A file too short to hold its pixels at deflate's best packing is broken, and
    // refusing it here saves allocating for a picture that is not there.
    if (uint64_t{bytes.size()} * kDeflateBestRatio < row * height) {
        return std::unexpected(format_error("Png", "file too short for its image size"));
    }

    PngJob job;
    job.bytes = bytes;
    DecodedImage out;
    std::vector<png_bytep> rows;
    job.out = &out;
    job.rows = &rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::unexpected(format_error("Png", "out of memory"));
    }
    const bool ok = read_png(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::unexpected(format_error("Png", job.message));
    return out;
}

}  // namespace trelvo::image_detail
