/*
 * Tests the hand-offs from the UI to the desktop: open_url's address check, ascii_url's
 * percent-encoding, the real DesktopServices starting an opener found on PATH, clipboard copies
 * with their status text, and the texture cache keyed by URL. Most tests run against the fake
 * services of test::UiDriver and read back what it recorded, such as opened_urls,
 * clipboard_images, textures_uploaded and jobs. Setting open_error or clipboard_error on those
 * services makes the next call fail with that text. One test instead writes a shell script named
 * xdg-open into a temporary folder and points PATH at it, so the real launch runs without a
 * desktop.
 */
#include "ui/handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/error_of.h"
#include "support/ui_driver.h"
#include "ui/desktop_services.h"

namespace trelvo {
namespace {

// Builds a width × height RGBA image, four bytes per pixel, with every byte 200. size_t{width}
// widens the value before the multiplication, so the product is computed in size_t rather than in
// 32 bits.
DecodedImage image_of(uint32_t width, uint32_t height) {
    return DecodedImage{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 200)};
}

TEST(OpenUrl, HandsWebAddressesUnchangedAndRefusesOthers) {
    test::UiDriver driver;
    auto app = driver.make_app();
    auto& services = driver.services();
    // Spaces and non-ASCII text are accepted as they are. The next call shows that the scheme
    // check ignores case.
    EXPECT_FALSE(test::error_of(open_url(*app, "https://h.example/a b?q=报价")));
    EXPECT_FALSE(test::error_of(open_url(*app, "HTTP://h.example/")));
    // Refused inputs: a file scheme, a value that would read as a command-line option, a script
    // scheme, a scheme with no host, and the empty string.
    for (const char* bad : {"file:///etc/passwd", "-h", "javascript:alert(1)", "http://", ""}) {
        EXPECT_TRUE(test::error_of(open_url(*app, bad))) << bad;
    }
    // Only the two accepted addresses were recorded, byte for byte unchanged, so open_url itself
    // does no encoding.
    EXPECT_EQ(services.opened_urls,
              (std::vector<std::string>{"https://h.example/a b?q=报价", "HTTP://h.example/"}));
    // The service's error text comes back unaltered as open_url's error.
    services.open_error = "No such file or directory";
    EXPECT_EQ(test::error_of(open_url(*app, "http://h.example/")), "No such file or directory");
}

// This overload takes the services directly instead of the app, and it refuses the same inputs.
TEST(OpenUrl, TheWindowsOwnLinksPassTheSameCheck) {
    test::UiDriver driver;
    auto& services = driver.services();
    EXPECT_FALSE(test::error_of(open_url(services, "https://h.example/verify")));
    for (const char* bad : {"file:///etc/passwd", "-h", ""}) {
        EXPECT_TRUE(test::error_of(open_url(services, bad))) << bad;
    }
    EXPECT_EQ(services.opened_urls, (std::vector<std::string>{"https://h.example/verify"}));
}

TEST(AsciiUrl, PercentEncodesEveryByteOutsideAscii) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://wpa.qq.example/msgrd?v=3&uin=800012345&site=鹭汀商行&menu=yes",
         "https://wpa.qq.example/msgrd?v=3&uin=800012345&site=%E9%B9%AD%E6%B1%80%E5%95%86%E8%A1%8C"
         "&menu=yes"},
        // ASCII stays as it is, an existing escape and reserved characters included.
        {"https://h.example/a%20b?q=x+y&r=[1]#top", "https://h.example/a%20b?q=x+y&r=[1]#top"},
        {"https://h.example/a b", "https://h.example/a b"},
        {"http://h/é😀", "http://h/%C3%A9%F0%9F%98%80"},
        {"", ""},
    };
    // Each byte at or above 0x80 becomes %XX in upper-case hex, and all ASCII, including spaces,
    // '%', brackets and '#', is copied. For example, 'é' is the UTF-8 pair C3 A9 and becomes
    // %C3%A9.
    for (const auto& c : cases) EXPECT_EQ(ascii_url(c.url), c.expected) << c.url;
    // Bytes that are not UTF-8 are encoded one by one too.
    EXPECT_EQ(ascii_url(std::string("http://h/") + char(0xFF) + char(0x80)), "http://h/%FF%80");
}

// PATH points at a folder of this test while it lives; the old value comes back after.
class ScopedPath {
  public:
    // Saves PATH if it is set, then replaces it with dir alone, so only programs in that folder
    // can be found.
    explicit ScopedPath(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", dir.c_str(), 1);
    }
    // Puts back the value saved by the constructor.
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST(OpenUrl, TheDesktopOpenerGetsTheUrlAsOneArgument) {
    // The process id in the folder name keeps separate test processes from sharing files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("trelvo_opener_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    const auto record = dir / "args";
    {
        // The script writes "argument count|first argument" to a .tmp file and then moves it into
        // place, so the poll below never reads a half-written record.
        std::ofstream script(dir / "bin" / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record.string()
               << ".tmp' && /bin/mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    ::chmod((dir / "bin" / "xdg-open").c_str(), 0700);
    DesktopServices desktop;
    // The quotes and $(...) would run a command if the URL passed through a shell. The recorded
    // text shows it arrives as one literal argument.
    const std::string url = "https://h.example/a b?q=报价&x='$(touch pwned)'";
    {
        ScopedPath path(dir / "bin");
        // The opener can finish after open_url returns, which is why the record is polled below.
        EXPECT_EQ(test::error_of(desktop.open_url(url)), std::nullopt);
    }
    std::string got;
    // Tries up to 500 times, 10 ms apart, which is about five seconds. Each try reads the whole
    // file, using '\0' as the delimiter.
    for (int i = 0; i < 500 && got.empty(); ++i) {
        std::ifstream in(record);
        std::getline(in, got, '\0');
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One argument, its non-ASCII bytes percent-encoded.
    EXPECT_EQ(got, "1|https://h.example/a b?q=%E6%8A%A5%E4%BB%B7&x='$(touch pwned)'");
    {
        // A PATH folder that does not exist leaves no opener to find, and the launch error carries
        // the OS error number.
        ScopedPath path(dir / "empty");
        EXPECT_EQ(test::error_of(desktop.open_url(url)), "No such file or directory (os error 2)");
    }
    std::filesystem::remove_all(dir);
}

TEST(CopyImage, ComposesTheStatusTexts) {
    test::UiDriver driver;
    auto app = driver.make_app();
    auto& services = driver.services();
    const std::string ok = "图片已复制到剪贴板";

    // A key with no decoded image gives an error and not a crash. Failures get the prefix '复制失败:
    // '.
    EXPECT_EQ(clipboard_status_text(copy_image_to_clipboard(*app, "http://h/none.png"), ok),
              "复制失败: 图片尚未加载");

    app->images["http://h/a.png"] = image_of(3, 2);
    EXPECT_EQ(clipboard_status_text(copy_image_to_clipboard(*app, "http://h/a.png"), ok), ok);
    ASSERT_EQ(services.clipboard_images.size(), 1u);
    EXPECT_EQ(services.clipboard_images[0].width, 3u);
    EXPECT_EQ(services.clipboard_images[0].height, 2u);

    services.clipboard_error = "the clipboard is held by another program";
    // A failed clipboard write adds '写入剪贴板失败: ' before the service's own text.
    EXPECT_EQ(clipboard_status_text(copy_image_to_clipboard(*app, "http://h/a.png"), ok),
              "复制失败: 写入剪贴板失败: the clipboard is held by another program");
    // A failed write leaves the decoded image in the cache.
    EXPECT_EQ(app->images.count("http://h/a.png"), 1u);
}

TEST(TextureForUrl, UploadsOncePerKeyAndNeverForAMissingImage) {
    test::UiDriver driver;
    auto app = driver.make_app();
    auto& services = driver.services();
    const size_t images_before = app->images.size();

    // A key with no image returns nothing and changes nothing: no texture slot, no image entry, no
    // upload and no download job.
    EXPECT_FALSE(texture_for_url(*app, "http://h/missing.png"));
    EXPECT_EQ(app->textures.size(), 0u);
    EXPECT_EQ(app->images.size(), images_before);
    EXPECT_EQ(services.textures_uploaded, 0);
    EXPECT_TRUE(services.inputs_of(JobKind::ImageDownload).empty());

    // kMiniprogramQrKey already has an image in the app the driver makes, and its texture is 100
    // wide.
    const auto first = texture_for_url(*app, kMiniprogramQrKey);
    ASSERT_TRUE(first);
    // Replacing the image under a cached key does not upload again: the same texture, with the
    // same id and the old width, comes back, and the upload count stays at one.
    app->images[kMiniprogramQrKey] = image_of(5, 5);  // a second arrival keeps the texture
    const auto second = texture_for_url(*app, kMiniprogramQrKey);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->id, second->id);
    EXPECT_EQ(first->width, 100u);
    EXPECT_EQ(services.textures_uploaded, 1);
}

}  // namespace
}  // namespace trelvo
