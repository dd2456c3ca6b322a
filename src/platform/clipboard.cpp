#include "platform/clipboard.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/png_encode.h"

extern char** environ;

namespace trelvo::clipboard {

namespace {

std::vector<std::string> clipboard_command() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland && *wayland && !(x11 && *x11)) return {"wl-copy", "--type", "image/png"};
    return {"xclip", "-selection", "clipboard", "-t", "image/png", "-i"};
}

// Writes everything, with SIGPIPE held back on this thread so a clipboard program that
// quits early gives an error instead of ending the process.
std::expected<void, std::string> write_all(int fd, const std::vector<uint8_t>& bytes) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    std::expected<void, std::string> written;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            written =
                std::unexpected(std::string("the clipboard program did not take the image: ") +
                                std::strerror(errno));
            break;
        }
        done += static_cast<size_t>(n);
    }
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return written;
}

}  // namespace

std::expected<void, std::string> set_text(const std::string& text) {
    // GLFW keeps the last error until it is read: drop an older one so that only this
    // call's counts.
    glfwGetError(nullptr);
    // GLFW 3.3 serves the selection from a helper window of its own; the window argument
    // is unused.
    glfwSetClipboardString(nullptr, text.c_str());
    const char* description = nullptr;
    if (glfwGetError(&description) != GLFW_NO_ERROR) {
        return std::unexpected(
            std::string(description != nullptr ? description : "the window system failed"));
    }
    return {};
}

std::expected<void, std::string> set_image(const DecodedImage& image) {
    auto png = encode_png(image);
    if (!png) {
        return std::unexpected("the image cannot be converted to a clipboard format: " +
                               png.error());
    }

    const std::vector<std::string> command = clipboard_command();
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return std::unexpected(std::string("the platform reported an error: ") +
                               std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    if (rc != 0) {
        ::close(pipe_fds[1]);
        return std::unexpected("the clipboard program " + command[0] +
                               " cannot be started: " + std::strerror(rc));
    }
    auto written = write_all(pipe_fds[1], *png);
    ::close(pipe_fds[1]);

    // xclip and wl-copy fork to serve the selection and their first process exits; wait
    // for that briefly, and leave a slow one to finish on its own.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!written) return written;
    if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return std::unexpected("the clipboard program " + command[0] + " failed with exit code " +
                               std::to_string(WEXITSTATUS(status)));
    }
    return {};
}

}  // namespace trelvo::clipboard
