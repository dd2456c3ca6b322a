/*
 * Paints small synthetic RGB pictures and encodes them as PNG or 24-bit BMP by hand. Canvas owns
 * one Picture buffer and offers clipped pixel, rounded-rectangle and disc fills; product_picture
 * and fake_qr_picture paint on one and hand the buffer out through take(). encode_png puts
 * filter-prefixed scanlines into a zlib stream of stored blocks checked by Adler-32, inside chunks
 * that carry a length and a CRC-32; encode_bmp writes fixed headers and then bottom-up, padded BGR
 * rows.
 */
#include "sample_images.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace trelvo::sample {
namespace {

// [SECTION] Encoders

void put_be32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void put_le16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put_le32(std::string& out, uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}

uint32_t crc32(const std::string& bytes) {
    // The CRC-32 table is built once, on first call; each entry is its byte value shifted through
    // eight steps of the reflected polynomial that PNG uses.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t adler32(const std::string& bytes) {
    // a starts at 1 and b sums the running a, both modulo 65521; for the single byte 'a' (97), a =
    // 98 and b = 98, giving 0x00620062.
    uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    std::string typed(type, 4);
    typed += data;
    // The length counts only the data, while the CRC covers the four type bytes plus the data,
    // hence the combined `typed` buffer.
    put_be32(out, static_cast<uint32_t>(data.size()));
    out += typed;
    put_be32(out, crc32(typed));
}

// zlib stream of stored deflate blocks (at most 65535 bytes each).
std::string zlib_stored(const std::string& raw) {
    std::string out = "\x78\x01";
    size_t pos = 0;
    // do-while so that an empty input still yields one final zero-length block; 200000 bytes
    // become blocks of 65535, 65535, 65535 and 3395, and only the last is flagged final.
    do {
        const size_t len = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        // This byte holds BFINAL and BTYPE 00 (stored); its other bits are the padding to the byte
        // boundary that a stored block needs.
        out.push_back(last ? 1 : 0);
        put_le16(out, static_cast<uint32_t>(len));
        put_le16(out, static_cast<uint32_t>(~len & 0xffff));
        out.append(raw, pos, len);
        pos += len;
    } while (pos < raw.size());
    put_be32(out, adler32(raw));
    return out;
}

// [SECTION] Drawing

struct Rgb {
    uint8_t r, g, b;
};

Rgb hsv(double h, double s, double v) {
    // Hue wraps into [0, 360) before one of six 60-degree sectors is picked. Example: h = 210 with
    // s = v = 1 lands in sector 3 with c = 1 and x = 0.5, so the result is {0, 128, 255}.
    h = std::fmod(h, 360.0);
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h / 60.0)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    auto to8 = [m](double u) { return static_cast<uint8_t>(std::lround((u + m) * 255)); };
    return {to8(r), to8(g), to8(b)};
}

class Canvas {
  public:
    Canvas(uint32_t w, uint32_t h) { pic_ = {w, h, std::vector<uint8_t>(size_t{w} * h * 3)}; }

    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= static_cast<int>(pic_.width) ||
            y >= static_cast<int>(pic_.height))
            return;
        uint8_t* p = &pic_.rgb[(size_t(y) * pic_.width + size_t(x)) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }

    // Rectangle with corners rounded by `radius`.
    void rect(int x0, int y0, int x1, int y1, int radius, Rgb c) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // dx and dy measure how far the pixel lies beyond the rectangle shrunk by
                // `radius`, and are zero inside it. Only corner pixels have both non-zero, and
                // they are dropped when outside the quarter circle. With radius 0 both are always
                // zero, so the whole rectangle fills.
                const int dx = std::max({x0 + radius - x, 0, x - (x1 - 1 - radius)});
                const int dy = std::max({y0 + radius - y, 0, y - (y1 - 1 - radius)});
                if (dx * dx + dy * dy <= radius * radius) set(x, y, c);
            }
        }
    }

    // Fills each pixel of the bounding square whose squared distance from the centre is at most r
    // squared, boundary included.
    void circle(int cx, int cy, int r, Rgb c) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, c);
    }

    Picture take() { return std::move(pic_); }
    uint32_t width() const { return pic_.width; }
    uint32_t height() const { return pic_.height; }

  private:
    Picture pic_;
};

}  // namespace

std::string encode_png(const Picture& picture) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, picture.width);
    put_be32(ihdr, picture.height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    put_chunk(out, "IHDR", ihdr);

    std::string raw;
    // Each scanline gets a leading filter-type byte, so raw holds (width * 3 + 1) * height bytes.
    const size_t row = size_t{picture.width} * 3;
    raw.reserve((row + 1) * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // filter: none
        raw.append(reinterpret_cast<const char*>(&picture.rgb[y * row]), row);
    }
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", "");
    return out;
}

std::string encode_bmp(const Picture& picture) {
    // Width 5 gives 15 bytes of pixels, rounded up to 16, so each row gets one zero pad byte.
    const uint32_t row = (picture.width * 3 + 3) & ~3u;  // rows padded to 4 bytes
    const uint32_t pixels = row * picture.height;
    std::string out = "BM";
    // File size is the 54 header bytes (14 of file header, 40 of info header) plus the padded
    // rows; then come a reserved zero and the pixel offset 54.
    put_le32(out, 54 + pixels);
    put_le32(out, 0);
    put_le32(out, 54);
    put_le32(out, 40);  // BITMAPINFOHEADER
    put_le32(out, picture.width);
    put_le32(out, picture.height);  // positive: bottom-up
    put_le16(out, 1);
    put_le16(out, 24);
    put_le32(out, 0);  // BI_RGB
    put_le32(out, pixels);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
    // Rows go out last to first because the height is positive, and each pixel's bytes are
    // reversed to blue, green, red.
    for (uint32_t y = picture.height; y-- > 0;) {
        const uint8_t* src = &picture.rgb[size_t{y} * picture.width * 3];
        for (uint32_t x = 0; x < picture.width; ++x) {
            out.push_back(static_cast<char>(src[x * 3 + 2]));
            out.push_back(static_cast<char>(src[x * 3 + 1]));
            out.push_back(static_cast<char>(src[x * 3]));
        }
        out.append(row - picture.width * 3, '\0');
    }
    return out;
}

Picture product_picture(Silhouette shape, int hue, uint32_t width, uint32_t height) {
    Canvas c(width, height);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    for (int y = 0; y < h; ++y) {
        // Down the picture, saturation rises from 0.12 towards 0.30 and value falls from 0.98
        // towards 0.88, one colour per row.
        const Rgb row = hsv(hue, 0.12 + 0.18 * y / h, 0.98 - 0.1 * y / h);
        for (int x = 0; x < w; ++x) c.set(x, y, row);
    }
    const Rgb body = hsv(hue, 0.65, 0.55);
    const Rgb face = hsv(hue + 30, 0.35, 0.92);
    const Rgb dark = {32, 33, 36};
    switch (shape) {
        case Silhouette::Phone:
            // Phone: a dark rounded body over the middle 40% of the width, a screen inset 6 px at
            // the sides and 14 px at top and bottom, and a dot centred in the top band. At 320 x
            // 240 the body spans x 96..224 and y 30..210 with radius 20.
            c.rect(w * 3 / 10, h / 8, w * 7 / 10, h * 7 / 8, w / 16, dark);
            c.rect(w * 3 / 10 + 6, h / 8 + 14, w * 7 / 10 - 6, h * 7 / 8 - 14, 4, face);
            c.circle(w / 2, h / 8 + 7, 3, body);
            break;
        case Silhouette::Laptop:
            c.rect(w / 5, h / 5, w * 4 / 5, h * 3 / 5, 8, dark);
            c.rect(w / 5 + 8, h / 5 + 8, w * 4 / 5 - 8, h * 3 / 5 - 8, 2, face);
            c.rect(w / 10, h * 3 / 5, w * 9 / 10, h * 3 / 5 + h / 14, 6, body);
            break;
        case Silhouette::Bottle:
            c.rect(w * 2 / 5, h / 6, w * 3 / 5, h / 3, 4, dark);
            c.rect(w * 3 / 10, h / 3, w * 7 / 10, h * 6 / 7, w / 12, body);
            c.rect(w * 3 / 8, h / 2, w * 5 / 8, h * 2 / 3, 3, face);
            break;
        case Silhouette::Banner:
            // Five discs of radius h / 4, centred at 10, 30, 50, 70 and 90% of the width, with
            // hues 40 degrees apart.
            for (int i = 0; i < 5; ++i)
                c.circle(w * (2 * i + 1) / 10, h / 2, h / 4, hsv(hue + i * 40, 0.6, 0.85));
            break;
    }
    return c.take();
}

Picture fake_qr_picture() {
    constexpr int kModules = 25, kScale = 8, kQuiet = 4;
    // 25 modules plus a 4-module white margin on each side, 8 px per module: 264 px square.
    constexpr int kSide = (kModules + 2 * kQuiet) * kScale;
    Canvas c(kSide, kSide);
    c.rect(0, 0, kSide, kSide, 0, {255, 255, 255});
    auto module = [&](int mx, int my) {
        c.rect((mx + kQuiet) * kScale, (my + kQuiet) * kScale, (mx + kQuiet + 1) * kScale,
               (my + kQuiet + 1) * kScale, 0, {0, 0, 0});
    };
    // Each finder area is 8 modules square, the 7x7 pattern plus a one-module separator, so random
    // modules never touch a finder.
    auto in_finder = [](int mx, int my) {
        auto near = [](int v, int o) { return v >= o && v < o + 8; };
        return (near(mx, 0) && near(my, 0)) || (near(mx, kModules - 8) && near(my, 0)) ||
               (near(mx, 0) && near(my, kModules - 8));
    };
    // Finders sit in three corners, with bottom-right left out: a 7x7 ring and a 3x3 core with a
    // white ring between them.
    const int origins[3][2] = {{0, 0}, {kModules - 7, 0}, {0, kModules - 7}};
    for (const auto& o : origins) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (ring || core) module(o[0] + x, o[1] + y);
            }
        }
    }
    uint32_t state = 0x2545f491u;  // fixed seed: the same picture every run
    for (int y = 0; y < kModules; ++y) {
        for (int x = 0; x < kModules; ++x) {
            // xorshift32 step; its lowest bit decides each module outside the finder areas.
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            if (!in_finder(x, y) && (state & 1)) module(x, y);
        }
    }
    return c.take();
}

}  // namespace trelvo::sample
