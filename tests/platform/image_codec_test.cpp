/*
 * Table-driven tests of decode_image over PNG, JPEG, BMP and ICO files and unsupported inputs,
 * plus checks of resize_image. decode_cases returns named cases, each pairing a byte factory with
 * either the expected picture (and a per-channel tolerance) or the start of the expected error
 * text. TableOfFiles runs every case with the side limit lifted by LargestTextures, whose
 * destructor restores the default that the side-limit test asserts first. The crash test reuses
 * only the cases that decode, feeding every prefix and single-byte flips. The remaining tests
 * cover BMP truncation and resize_image.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "image_builders.h"
#include "platform/image_codec.h"

namespace trelvo::test {
namespace {

using Rgba = std::array<uint8_t, 4>;

// The 3 x 2 picture most BMP cases encode; an odd width exercises row padding.
const std::vector<Rgba> kSixColours = {
    {255, 0, 0, 255},     {0, 255, 0, 255}, {0, 0, 255, 255},
    {255, 255, 255, 255}, {0, 0, 0, 255},   {10, 20, 30, 255},
};

// Packs each pixel as 0x00RRGGBB and drops alpha; for example {10, 20, 30, 255} becomes
// 0x000A141E, so every packed value has a zero top byte.
std::vector<uint32_t> packed_bgr(const std::vector<Rgba>& pixels) {
    std::vector<uint32_t> out;
    for (const auto& p : pixels) out.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    return out;
}

// Palette entry i is kSixColours[i], so index values 0 to 5 reproduce the same picture as the
// packed form.
std::vector<std::array<uint8_t, 3>> six_palette() {
    std::vector<std::array<uint8_t, 3>> out;
    for (const auto& p : kSixColours) out.push_back({p[0], p[1], p[2]});
    return out;
}

// Builds the same 3 x 2 picture at any depth: depths of 8 or less use palette indices, deeper ones
// use packed values. A negative height marks top-down rows, and header_size selects the 12-byte
// core or 124-byte V5 variants.
DibSpec six_colour_dib(uint16_t bpp, bool top_down, uint32_t header_size = 40) {
    DibSpec spec;
    spec.header_size = header_size;
    spec.width = 3;
    spec.height = top_down ? -2 : 2;
    spec.bpp = bpp;
    if (bpp <= 8) {
        spec.palette = six_palette();
        spec.values = {0, 1, 2, 3, 4, 5};
    } else {
        spec.values = packed_bgr(kSixColours);
    }
    return spec;
}

// Only the leading GIF signature matters here, since the decoder must name the format and refuse
// it.
Bytes gif_bytes() {
    const std::string text = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    return Bytes(text.begin(), text.end());
}

// Takes the whole std::string, so callers that build it with an explicit length keep embedded zero
// bytes.
Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A PNG that stops right after an IHDR announcing width x height.
Bytes png_header_only(uint32_t width, uint32_t height) {
    // The PNG signature, then the IHDR chunk's length of 13 and its type.
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width, then height, each big-endian; 16385 is written as 00 00 40 01.
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    }
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace all zero.
    for (uint8_t b : {8, 6, 0, 0, 0}) out.push_back(b);
    for (int i = 0; i < 4; ++i) out.push_back(0);  // CRC, never reached
    return out;
}

// An RLE bitmap of the six-colour palette; rows in file order are bottom-up.
Bytes rle_bmp(uint16_t bits, int32_t width, int32_t height, Bytes encoded, uint16_t bpp = 0) {
    // Height is passed as given, so a positive value stores rows bottom-up, as the RLE
    // expectations below assume.
    DibSpec spec;
    spec.width = width;
    spec.height = height;
    // A nonzero bpp lets a file declare a depth that disagrees with its compression, as
    // bmp_rle4_with_8_bits does.
    spec.bpp = bpp ? bpp : bits;
    // Compression 1 is RLE8 and 2 is RLE4; any bits value other than 8 selects RLE4.
    spec.compression = bits == 8 ? 1 : 2;
    spec.palette = six_palette();
    spec.encoded = std::move(encoded);
    return build_bmp(spec);
}

// What RLE pixels skipped by a delta or an early end of line are expected to decode as.
constexpr Rgba kClear = {0, 0, 0, 0};

// Error cases match only this prefix, so details after it may vary.
struct Expect {
    std::variant<DecodedImage, std::string> value;  // string: the error text's beginning
    int tolerance = 0;                              // per channel, for lossy formats
};

// Bytes come from a factory so that each test builds its own copy and the crash test can mutate it
// freely.
struct Case {
    std::string name;
    std::function<Bytes()> bytes;
    Expect expect;
};

// Lambdas capture six and alpha_png by copy because they run after this function has returned.
std::vector<Case> decode_cases() {
    const DecodedImage six = make_image(3, 2, kSixColours);
    const DecodedImage alpha_png =
        make_image(2, 2, {{255, 0, 0, 0}, {0, 255, 0, 64}, {0, 0, 255, 128}, {200, 100, 50, 255}});
    std::vector<Case> cases;

    // The first pixel keeps its red at zero alpha, so colours are expected unpremultiplied and
    // untouched under transparency.
    cases.push_back({"png_alpha_kept", [=] { return encode_png(alpha_png); }, {alpha_png}});
    // Untagged 16-bit samples are sRGB, not linear light: colour and alpha keep their values.
    cases.push_back({"png16_untagged", [=] { return encode_png16(alpha_png); }, {alpha_png}});
    cases.push_back({"jpeg_cmyk",
                     [] {
                         // Inverted inks of (200, 100, 50): C 255, M 127, Y 64, K 200.
                         std::vector<uint8_t> inks;
                         // 16 x 8 pixels, four ink bytes each.
                         for (int i = 0; i < 16 * 8; ++i)
                             inks.insert(inks.end(), {255, 127, 64, 200});
                         return encode_cmyk_jpeg(16, 8, inks);
                     },
                     {flat_image(16, 8, {200, 100, 50, 255}), 3}});
    // A flat colour at quality 100 still passes through a lossy codec, hence the tolerance of 3.
    cases.push_back({"jpeg",
                     [] {
                         return encode_jpeg(flat_image(16, 8, {200, 100, 50, 255}));
                     },
                     {flat_image(16, 8, {200, 100, 50, 255}), 3}});

    // Both row orders, each at 8 and 24 bits and at 32 bits without alpha: six cases.
    for (bool top_down : {false, true}) {
        const std::string order = top_down ? "_top_down" : "_bottom_up";
        for (uint16_t bpp : {8, 24}) {
            cases.push_back({"bmp" + std::to_string(bpp) + order,
                             [=] { return build_bmp(six_colour_dib(bpp, top_down)); },
                             {six}});
        }
        // Every packed value has a zero alpha byte, yet the expected picture is opaque; compare
        // bmp32_alpha_kept, where one nonzero alpha keeps another pixel's zero.
        cases.push_back({"bmp32_no_alpha" + order,
                         [=] {
                             DibSpec spec = six_colour_dib(32, top_down);
                             return build_bmp(spec);
                         },
                         {six}});
    }
    // Four-bit indices pack two per byte, so a width of 3 ends halfway through a byte.
    cases.push_back({"bmp4", [=] { return build_bmp(six_colour_dib(4, false)); }, {six}});
    // Nine one-bit pixels spill into a second byte; index 1 is white, so the values map 1 to white
    // and 0 to black.
    cases.push_back({"bmp1",
                     [] {
                         DibSpec spec;
                         spec.width = 9;  // crosses a byte boundary
                         spec.height = 1;
                         spec.bpp = 1;
                         spec.palette = {{0, 0, 0}, {255, 255, 255}};
                         spec.values = {1, 0, 1, 1, 0, 0, 0, 0, 1};
                         return build_bmp(spec);
                     },
                     {make_image(9, 1,
                                 {{255, 255, 255, 255},
                                  {0, 0, 0, 255},
                                  {255, 255, 255, 255},
                                  {255, 255, 255, 255},
                                  {0, 0, 0, 255},
                                  {0, 0, 0, 255},
                                  {0, 0, 0, 255},
                                  {0, 0, 0, 255},
                                  {255, 255, 255, 255}})}});
    // The 12-byte core header, bottom-up.
    cases.push_back(
        {"bmp_core_header", [=] { return build_bmp(six_colour_dib(24, false, 12)); }, {six}});
    // The 124-byte V5 header, top-down.
    cases.push_back(
        {"bmp_v5_header", [=] { return build_bmp(six_colour_dib(24, true, 124)); }, {six}});
    // The top byte is alpha: 0x80 gives 128, and the first pixel stays red at alpha 0 because
    // another pixel carries nonzero alpha.
    cases.push_back({"bmp32_alpha_kept",
                     [] {
                         DibSpec spec;
                         spec.width = 2;
                         spec.height = 1;
                         spec.bpp = 32;
                         spec.values = {0x00FF0000, 0x8000FF00};  // A R G B
                         return build_bmp(spec);
                     },
                     {make_image(2, 1, {{255, 0, 0, 0}, {0, 255, 0, 128}})}});
    // Default 5-5-5 layout; the third value's 5-bit samples 16, 8 and 1 scale to 132, 66 and 8.
    cases.push_back({"bmp16_555",
                     [] {
                         DibSpec spec;
                         spec.width = 3;
                         spec.height = 1;
                         spec.bpp = 16;
                         spec.values = {0x7C00, 0x03E0, 16u << 10 | 8u << 5 | 1u};
                         return build_bmp(spec);
                     },
                     {make_image(3, 1, {{255, 0, 0, 255}, {0, 255, 0, 255}, {132, 66, 8, 255}})}});
    // With explicit 5-6-5 masks, green 32 of 63 scales to 130 and full red to 255.
    cases.push_back({"bmp16_565_bitfields",
                     [] {
                         DibSpec spec;
                         spec.width = 2;
                         spec.height = 1;
                         spec.bpp = 16;
                         spec.compression = 3;
                         spec.masks = {0xF800, 0x07E0, 0x001F};
                         spec.values = {0xF800, 32u << 5};
                         return build_bmp(spec);
                     },
                     {make_image(2, 1, {{255, 0, 0, 255}, {0, 130, 0, 255}})}});
    // A 108-byte header holds the masks, including an alpha mask; red sits in the low byte, so
    // 0x40302010 gives R 16, G 32, B 48, A 64. The all-zero pixel stays fully transparent.
    cases.push_back(
        {"bmp32_v4_alpha_mask",
         [] {
             DibSpec spec;
             spec.header_size = 108;
             spec.width = 2;
             spec.height = -1;
             spec.bpp = 32;
             spec.compression = 3;
             spec.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};  // RGBA order
             spec.values = {0x40302010, 0x00000000};
             return build_bmp(spec);
         },
         {make_image(2, 1, {{16, 32, 48, 64}, {0, 0, 0, 0}})}});
    // Index 200 lies past the one-entry palette and is expected as opaque black, not as an error.
    cases.push_back({"bmp_palette_index_out_of_range_is_black",
                     [] {
                         DibSpec spec;
                         spec.width = 2;
                         spec.height = 1;
                         spec.bpp = 8;
                         spec.palette = {{9, 9, 9}};
                         spec.values = {0, 200};
                         return build_bmp(spec);
                     },
                     {make_image(2, 1, {{9, 9, 9, 255}, {0, 0, 0, 255}})}});

    // Icons: a PNG entry beats a smaller DIB entry.
    cases.push_back({"ico_png_entry_largest_wins",
                     [] {
                         // A DIB inside an icon declares twice its height (colour rows plus AND
                         // mask rows); an all-zero mask keeps every pixel opaque.
                         DibSpec small = six_colour_dib(24, false);
                         small.height = 4;
                         small.and_mask = std::vector<uint8_t>(6, 0);
                         // The 4 x 4 PNG entry is larger than the 3 x 2 DIB, so its flat colour is
                         // what must come back.
                         return build_ico({{3, 2, 24, build_dib(small)},
                                           {4, 4, 32, encode_png(flat_image(4, 4, {1, 2, 3, 4}))}});
                     },
                     {flat_image(4, 4, {1, 2, 3, 4})}});
    // Mask bit 1 makes a pixel transparent but keeps its colour: the first and last pixels, top
    // row first, get alpha 0.
    cases.push_back({"ico_dib_with_and_mask",
                     [] {
                         DibSpec spec = six_colour_dib(24, false);
                         spec.height = 4;  // colour rows and mask rows
                         spec.and_mask = {1, 0, 0, 0, 0, 1};
                         return build_ico({{3, 2, 24, build_dib(spec)}});
                     },
                     {make_image(3, 2,
                                 {{255, 0, 0, 0},
                                  {0, 255, 0, 255},
                                  {0, 0, 255, 255},
                                  {255, 255, 255, 255},
                                  {0, 0, 0, 255},
                                  {10, 20, 30, 0}})}});
    // Height 2 is one colour row and one mask row; the 0x80 alpha byte gives 128 even though that
    // pixel's mask bit says transparent.
    cases.push_back({"ico_dib32_alpha_beats_mask",
                     [] {
                         DibSpec spec;
                         spec.width = 2;
                         spec.height = 2;
                         spec.bpp = 32;
                         spec.values = {0x80FF0000, 0x00000000};
                         spec.and_mask = {1, 1};
                         return build_ico({{2, 1, 32, build_dib(spec)}});
                     },
                     {make_image(2, 1, {{255, 0, 0, 128}, {0, 0, 0, 0}})}});
    // Two 3 x 2 entries; the 24-bit one is filled with grey 7, so getting grey back shows that a
    // size tie goes to the deeper entry.
    cases.push_back({"ico_tie_goes_to_more_bits",
                     [] {
                         DibSpec low = six_colour_dib(8, false);
                         low.height = 4;
                         low.and_mask = std::vector<uint8_t>(6, 0);
                         DibSpec high = six_colour_dib(24, false);
                         high.values = packed_bgr(std::vector<Rgba>(6, {7, 7, 7, 255}));
                         high.height = 4;
                         high.and_mask = std::vector<uint8_t>(6, 0);
                         return build_ico({{3, 2, 8, build_dib(low)}, {3, 2, 24, build_dib(high)}});
                     },
                     {flat_image(3, 2, {7, 7, 7, 255})}});

    // Errors.
    cases.push_back(
        {"gif_unsupported", gif_bytes, {std::string("The image format Gif is not supported")}});
    // The explicit length of 16 keeps the embedded zero bytes of the RIFF size field.
    cases.push_back({"webp_unsupported",
                     [] { return bytes_of(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)); },
                     {std::string("The image format WebP is not supported")}});
    // Runs, absolute runs with their padding, end of line, delta and end of bitmap; what
    // the stream skips stays transparent.
    const auto& k = kSixColours;
    cases.push_back({"bmp_rle8",
                     [] {
                         // Trace, bottom row first: absolute 1, 2, 3 plus a run of 4 fill the
                         // bottom row; a run of 5 fills the middle; on the top row a delta skips
                         // two pixels and a run of 0 fills x 2 and 3.
                         return rle_bmp(8, 4, 3,
                                        {0x00, 0x03, 1,    2,    3, 0x00,  // absolute, odd: padded
                                         0x01, 0x04, 0x00, 0x00,    // run of one, end of line
                                         0x04, 0x05, 0x00, 0x00,    // run of four
                                         0x00, 0x02, 0x02, 0x00,    // delta two right
                                         0x02, 0x00, 0x00, 0x01});  // run, end of bitmap
                     },
                     {make_image(4, 3,
                                 {kClear, kClear, k[0], k[0],  // top row, last in the file
                                  k[5], k[5], k[5], k[5],      //
                                  k[1], k[2], k[3], k[4]})}});
    cases.push_back({"bmp_rle4",
                     [] {
                         // A run of three alternates nibbles 1, 2, 1 on the bottom row; three
                         // absolute nibbles 3, 4, 5 fill two bytes, so no pad byte follows, and
                         // become the top row.
                         return rle_bmp(4, 3, 2,
                                        {0x03, 0x12, 0x00, 0x00,  // run alternating 1 and 2
                                         0x00, 0x03, 0x34, 0x50,  // absolute 3, 4, 5
                                         0x00, 0x01});
                     },
                     {make_image(3, 2, {k[3], k[4], k[5], k[1], k[2], k[1]})}});
    cases.push_back({"bmp_rle8_delta_across_rows_and_long_runs_clipped",
                     [] {
                         // The delta moves from (0, 0) one right and one up; of the 255-pixel run
                         // only x 1 of that row fits.
                         return rle_bmp(8, 2, 3,
                                        {0x00, 0x02, 0x01, 0x01,  // to x 1 of the middle row
                                         0xFF, 0x02,              // 255 pixels, one fits
                                         0x00, 0x01});
                     },
                     {make_image(2, 3, {kClear, kClear, kClear, k[2], kClear, kClear})}});
    // The stored samples, whatever gAMA says.
    cases.push_back(
        {"png_gamma_not_applied",
         [] {
             return encode_png_with_gamma(flat_image(1, 1, {100, 150, 200, 255}), 55556);
         },
         {flat_image(1, 1, {100, 150, 200, 255})}});
    // Progressive scans must give the same colour as the baseline case above.
    cases.push_back({"jpeg_progressive",
                     [] {
                         return encode_jpeg(flat_image(16, 8, {200, 100, 50, 255}), 100, true);
                     },
                     {flat_image(16, 8, {200, 100, 50, 255}), 3}});
    // Files that declare far more pixels than their bytes can hold.
    cases.push_back({"png_too_short_for_its_size",
                     [] { return png_header_only(11000, 11000); },
                     {std::string("Format error decoding Png: file too short")}});
    cases.push_back(
        {"jpeg_too_short_for_its_size",
         [] {
             // The 8 x 8 file's frame header is rewritten to claim 65000 x 2000 while its scan
             // data stays that of 8 x 8.
             return with_jpeg_size(encode_jpeg(flat_image(8, 8, {1, 2, 3, 255})), 65000, 2000);
         },
         {std::string("Format error decoding Jpeg: file too short")}});
    cases.push_back({"jpeg_progressive_too_short_for_its_size",
                     [] {
                         return with_jpeg_size(
                             encode_jpeg(flat_image(8, 8, {1, 2, 3, 255}), 100, true), 20000, 2000);
                     },
                     {std::string("Format error decoding Jpeg: file too short")}});
    // Pixels that fit the limit, but not with the coefficients a progressive decode keeps.
    cases.push_back({"jpeg_progressive_coefficients_count_against_the_limit",
                     [] {
                         return with_jpeg_size(
                             encode_jpeg(flat_image(8, 8, {1, 2, 3, 255}), 100, true), 11000,
                             11000);
                     },
                     {std::string("Memory limit exceeded")}});
    // A TIFF byte-order header followed by an IFD offset.
    cases.push_back({"tiff_unsupported",
                     [] { return bytes_of(std::string("II*\0\x08\0\0\0", 8)); },
                     {std::string("The image format Tiff is not supported")}});
    // A text error page matches no image signature.
    cases.push_back({"html_undetermined",
                     [] { return bytes_of("<!DOCTYPE html><html><body>404</body></html>"); },
                     {std::string("The image format could not be determined")}});
    // Empty input must give an error, not a read past the end.
    cases.push_back({"empty_undetermined",
                     [] { return Bytes{}; },
                     {std::string("The image format could not be determined")}});
    // Refused for memory from the header alone, before any pixel data is looked for.
    cases.push_back({"png_memory_limit",
                     [] { return png_header_only(70000, 70000); },
                     {std::string("Memory limit exceeded")}});
    cases.push_back({"bmp_memory_limit",
                     [] {
                         DibSpec spec;
                         spec.width = 70000;
                         spec.height = 70000;
                         return build_bmp(spec);  // header only, no pixels
                     },
                     {std::string("Memory limit exceeded")}});
    cases.push_back({"jpeg_truncated_in_scan_data",
                     [] {
                         // Busy pixels so that the cut falls in the entropy-coded data,
                         // where TurboJPEG only warns and fills the rest with grey.
                         DecodedImage busy = flat_image(64, 64, {0, 0, 0, 255});
                         // Index i % 4 == 3 is alpha, left at 255; the other channels get a varied
                         // pattern.
                         for (size_t i = 0; i < busy.rgba.size(); ++i) {
                             if (i % 4 != 3) busy.rgba[i] = static_cast<uint8_t>(i * 37 % 251);
                         }
                         Bytes jpeg = encode_jpeg(busy, 90);
                         // Halving the file cuts inside the scan data, and the decoder must report
                         // that warning as an error rather than return a grey-filled picture.
                         jpeg.resize(jpeg.size() / 2);
                         return jpeg;
                     },
                     {std::string("Format error decoding Jpeg: Premature end of JPEG file")}});
    cases.push_back({"png_truncated",
                     [] {
                         Bytes png = encode_png(flat_image(64, 64, {10, 200, 30, 255}));
                         // Dropping 20 bytes removes the final chunk and cuts into the one before
                         // it.
                         png.resize(png.size() - 20);
                         return png;
                     },
                     {std::string("Format error decoding Png")}});
    cases.push_back({"bmp_rle8_truncated",
                     [] {
                         // Three bytes end in the middle of a command with no end-of-bitmap
                         // marker.
                         return rle_bmp(8, 4, 3, {0x01, 0x02, 0x03});
                     },
                     {std::string("Format error decoding Bmp: truncated pixel data")}});
    cases.push_back({"bmp_rle4_with_8_bits",
                     [] {
                         // RLE4 compression with 8 bits per pixel declared must be refused.
                         return rle_bmp(4, 4, 3, {0x00, 0x01}, 8);
                     },
                     {std::string("Format error decoding Bmp")}});
    cases.push_back(
        {"bmp_embedded_png_unsupported",
         [] {
             DibSpec spec = six_colour_dib(24, false);
             // Compression 5 marks an embedded PNG, which is named in the error rather than
             // decoded.
             spec.compression = 5;
             return build_bmp(spec);
         },
         {std::string("The decoder for Bmp does not support the format feature embedded PNG")}});
    cases.push_back({"bmp_pixels_truncated",
                     [] {
                         Bytes bmp = build_bmp(six_colour_dib(24, false));
                         // The last row in the file is 9 pixel bytes plus 3 pad bytes, so cutting
                         // 6 also loses 3 pixel bytes.
                         bmp.resize(bmp.size() - 6);
                         return bmp;
                     },
                     {std::string("Format error decoding Bmp")}});
    cases.push_back({"ico_entry_past_end",
                     [] {
                         Bytes ico = build_ico({{3, 2, 24, build_dib(six_colour_dib(24, false))}});
                         // ICO header 6 bytes plus 12 into the entry is the low byte of the data
                         // offset; 0xFF points past the end of this short file.
                         ico[18] = 0xFF;  // offset of the only entry
                         return ico;
                     },
                     {std::string("Format error decoding Ico")}});
    return cases;
}

// Sizes must match exactly before any channel is compared; a tolerance of 0 demands identical
// bytes.
bool close_enough(const DecodedImage& a, const DecodedImage& b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        if (std::abs(int{a.rgba[i]} - int{b.rgba[i]}) > tolerance) return false;
    }
    return true;
}

// A renderer that takes textures as large as the formats allow, so each format's own guards
// are what the table meets; the default limit is tested below.
class LargestTextures {
  public:
    // Lifts the side limit for the object's lifetime; the destructor puts back the default even
    // when an assertion ends the test early.
    LargestTextures() { set_image_side_limit(UINT32_MAX); }
    ~LargestTextures() { set_image_side_limit(kDefaultImageSideLimit); }
};

TEST(DecodeImage, PicturesWiderOrTallerThanTheRendererTakesAreRefusedBeforeDecoding) {
    // Guards against a LargestTextures from another test having left the limit raised.
    ASSERT_EQ(image_side_limit(), kDefaultImageSideLimit);
    struct Case {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {png_header_only(16385, 1),
         "The image is too large to show: 16385 x 1 pixels, at most 16384 per side"},
        {png_header_only(2, 20000),
         "The image is too large to show: 2 x 20000 pixels, at most 16384 per side"},
        {with_jpeg_size(encode_jpeg(flat_image(8, 8, {1, 2, 3, 255})), 65000, 2000),
         "The image is too large to show: 65000 x 2000 pixels, at most 16384 per side"},
    };
    for (const auto& c : cases) {
        auto result = decode_image(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // Within the limit the decoder goes on (and here finds the pixels missing).
    auto widest = decode_image(png_header_only(16384, 1));
    ASSERT_FALSE(widest);
    EXPECT_TRUE(widest.error().starts_with("Format error decoding Png")) << widest.error();
}

TEST(DecodeImage, TableOfFiles) {
    // Without this, cases such as 65000 x 2000 would stop at the side limit instead of the
    // format's own guards.
    LargestTextures largest;
    for (const Case& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.bytes();
        const auto result = decode_image(bytes);
        if (const auto* image = std::get_if<DecodedImage>(&c.expect.value)) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_TRUE(close_enough(*result, *image, c.expect.tolerance))
                << "got " << describe(*result) << "\nwant " << describe(*image);
        } else {
            const std::string& want = std::get<std::string>(c.expect.value);
            // On an unexpected success the picture is described, since no error text exists.
            ASSERT_FALSE(result.has_value()) << describe(*result);
            // substr clips to the error's length, so a shorter error fails the comparison instead
            // of throwing.
            EXPECT_EQ(result.error().substr(0, want.size()), want) << result.error();
        }
    }
}

// Every prefix and many single-byte corruptions of each valid file must come back as an
// image of consistent size or an error text; ASan catches any stray read.
TEST(DecodeImage, TruncatedAndCorruptedFilesNeverCrash) {
    for (const Case& c : decode_cases()) {
        // Error cases are skipped; only files that decode give meaningful prefixes and flips.
        if (!std::holds_alternative<DecodedImage>(c.expect.value)) continue;
        SCOPED_TRACE(c.name);
        const Bytes valid = c.bytes();
        auto check = [&](const Bytes& bytes) {
            const auto result = decode_image(bytes);
            if (result) {
                // A success must carry exactly width * height * 4 bytes, whatever the damaged
                // header claimed.
                ASSERT_EQ(result->rgba.size(), size_t{result->width} * result->height * 4);
            } else {
                ASSERT_FALSE(result.error().empty());
            }
        };
        // Every strict prefix, starting with the empty one.
        for (size_t length = 0; length < valid.size(); ++length) {
            check(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
        }
        for (size_t at = 0; at < valid.size(); ++at) {
            // Flips the lowest bit, the highest bit and all eight bits of each byte in turn.
            for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                Bytes bytes = valid;
                bytes[at] ^= flip;
                check(bytes);
            }
        }
    }
}

TEST(DecodeImage, TruncatedBmpNeverShowsAsWholeImage) {
    const Bytes bmp = build_bmp(six_colour_dib(24, false));
    // Only the last row's padding may be missing (3 pixels * 3 bytes, padded to 12).
    for (size_t cut = 4; cut <= 12; ++cut) {
        Bytes bytes(bmp.begin(), bmp.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(decode_image(bytes).has_value()) << cut;
    }
    // Cutting 3 bytes removes only the last row's padding, which is tolerated.
    Bytes padding_cut(bmp.begin(), bmp.end() - 3);
    EXPECT_TRUE(decode_image(padding_cut).has_value());
}

TEST(ResizeImage, ExactSizeAndFlatColourStaysFlat) {
    struct Size {
        uint32_t from_w, from_h, to_w, to_h;
    };
    const Rgba colour = {37, 150, 222, 180};
    // Covers upscaling, downscaling, a single pixel, the identity size and a very wide source.
    for (const Size s : {Size{37, 53, 100, 100}, Size{400, 300, 100, 100}, Size{1, 1, 100, 100},
                         Size{100, 100, 100, 100}, Size{640, 7, 32, 32}}) {
        SCOPED_TRACE(std::to_string(s.from_w) + "x" + std::to_string(s.from_h));
        const DecodedImage out =
            resize_image(flat_image(s.from_w, s.from_h, colour), s.to_w, s.to_h);
        ASSERT_EQ(out.width, s.to_w);
        ASSERT_EQ(out.height, s.to_h);
        // Tolerance 0, alpha 180 included: a flat colour must come back exactly at every size.
        EXPECT_TRUE(close_enough(out, flat_image(s.to_w, s.to_h, colour), 0)) << describe(out);
    }
}

TEST(ResizeImage, LinearRampAndTransparentNeighbours) {
    // Upscaling black|white gives a monotone ramp that keeps its ends.
    const DecodedImage ramp =
        resize_image(make_image(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}), 8, 1);
    // Each step of the red channel must not fall below the one before it.
    for (uint32_t x = 1; x < 8; ++x) EXPECT_GE(ramp.rgba[x * 4], ramp.rgba[(x - 1) * 4]);
    EXPECT_EQ(ramp.rgba[0], 0);
    EXPECT_EQ(ramp.rgba[7 * 4], 255);

    // A transparent neighbour lowers alpha but lends no colour.
    const DecodedImage mixed =
        resize_image(make_image(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 0}}), 1, 1);
    // Alpha averages to about 128 while red stays pure, so colour is weighted by alpha.
    EXPECT_TRUE(close_enough(mixed, make_image(1, 1, {{255, 0, 0, 128}}), 1)) << describe(mixed);

    // A zero target width yields an empty pixel buffer rather than an error.
    EXPECT_TRUE(resize_image(make_image(1, 1, {{1, 2, 3, 4}}), 0, 5).rgba.empty());
}

}  // namespace
}  // namespace trelvo::test
