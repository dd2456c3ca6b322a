// GLFW + OpenGL 3 run loop, frames on demand. The loop sleeps in glfwWaitEvents until an
// event that may change the picture arrives (input, a resize, a job's message). After a
// frame it draws another at once only while something may still change by itself (the
// hovered or active item, a window sizing itself, a button or key transition still
// queued), and at the frame rate while a spinner or an animation asks for frames. A frame
// whose text lacks glyphs is drawn again after the atlas grew, before it is shown.
//
// [SECTION] Loop state, window callbacks and the wait for a change
// [SECTION] Requests from the frame and from job threads
// [SECTION] Input queue and settle watch
// [SECTION] Textures
// [SECTION] The loop
#include "ui/kit/native_runner.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/memory.h"
#include "ui/kit/kit_state.h"
#include "ui/kit/native_runner_parts.h"
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2: Windows' gl.h stops at 1.1
#endif

namespace trelvo::kit {

namespace {

// [SECTION] Loop state, window callbacks and the wait for a change

std::string& last_glfw_error() {
    static std::string text;
    return text;
}

// Called from inside GLFW's C code (also by a clipboard failure while the loop runs): no
// exception may pass. A text that finds no memory leaves the last one in place.
void on_glfw_error(int, const char* description) noexcept {
    try {
        last_glfw_error() = description ? description : "unknown GLFW error";
    } catch (...) {
    }
}

// GL textures made for the application; deleted when the loop ends.
std::vector<GLuint>& app_textures() {
    static std::vector<GLuint> textures;
    return textures;
}

constexpr double kFrameInterval = 1.0 / 60.0;
// A frame is drawn again at most this often for glyphs its text lacked.
constexpr int kMaxRedraws = 2;

// What the window's callbacks saw; main thread only.
struct LoopInput {
    InputQueue queue;
    ImVec2 cursor{-FLT_MAX, -FLT_MAX};
    bool seen = false;  // an event that may change the picture arrived
};
LoopInput* loop_input = nullptr;

// Wakes from job threads; the mutex keeps a wake from racing the loop's end.
std::mutex wake_mutex;
bool loop_running = false;
std::atomic<bool> woken{false};

LoopInput& input() {
    return *loop_input;
}

// Installed before ImGui's back end, which calls them first and then does its own part.
void on_cursor(GLFWwindow*, double x, double y) {
    input().cursor = ImVec2(static_cast<float>(x), static_cast<float>(y));
    input().seen = true;
}
void on_mouse_button(GLFWwindow*, int button, int action, int) {
    if (action == GLFW_PRESS || action == GLFW_RELEASE) {
        input().queue.mouse_button(button, action == GLFW_PRESS, input().cursor);
    }
    input().seen = true;
}
void on_key(GLFWwindow*, int key, int, int action, int) {
    // Repeats change nothing held; ImGui repeats from the held time, frame by frame.
    if (action == GLFW_PRESS || action == GLFW_RELEASE)
        input().queue.key(key, action == GLFW_PRESS);
    input().seen = true;
}
void on_scroll(GLFWwindow*, double, double) {
    input().seen = true;
}
void on_char(GLFWwindow*, unsigned int) {
    input().seen = true;
}
void on_focus(GLFWwindow*, int) {
    input().seen = true;
}
void on_cursor_enter(GLFWwindow*, int) {
    input().seen = true;
}
void on_refresh(GLFWwindow*) {
    input().seen = true;
}
void on_framebuffer_size(GLFWwindow*, int, int) {
    input().seen = true;
}

void install_callbacks(GLFWwindow* window) {
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetKeyCallback(window, on_key);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCharCallback(window, on_char);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
}

// Sleeps until an event that may change the picture arrives (or the window is to close).
void wait_for_change(GLFWwindow* window) {
    while (!glfwWindowShouldClose(window)) {
        input().seen = false;
        glfwWaitEvents();
        // A wheel notch's release, for one, wakes the loop and changes nothing.
        if (input().seen || woken.exchange(false)) return;
    }
}

}  // namespace

// [SECTION] Requests from the frame and from job threads

// The loop's window is the one whose GL context is current on the UI thread.
void request_close() {
    if (GLFWwindow* window = glfwGetCurrentContext()) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void wake_run_loop() {
    std::lock_guard lock(wake_mutex);
    if (!loop_running) return;
    woken = true;
    glfwPostEmptyEvent();
}

// [SECTION] Input queue and settle watch

void InputQueue::mouse_button(int button, bool down, ImVec2 pos) noexcept {
    if (button < 0 || button >= static_cast<int>(mouse_down_.size())) return;
    try {
        queue_.push_back(Transition{true, button, down, pos});
    } catch (...) {
    }
}

void InputQueue::key(int key, bool down) noexcept {
    if (key < 0 || key >= static_cast<int>(keys_down_.size())) return;
    try {
        queue_.push_back(Transition{false, key, down, {}});
    } catch (...) {
    }
}

void InputQueue::feed(ImGuiIO& io) {
    press_pos_.reset();
    if (!queue_.empty()) {
        const Transition t = queue_.front();
        queue_.pop_front();
        if (t.mouse) {
            mouse_down_[static_cast<size_t>(t.index)] = t.down;
            if (t.pos.x > -FLT_MAX) press_pos_ = t.pos;
        } else {
            keys_down_[static_cast<size_t>(t.index)] = t.down;
        }
    }
    hold(io);
}

void InputQueue::hold(ImGuiIO& io) const {
    for (size_t i = 0; i < mouse_down_.size(); ++i) io.MouseDown[i] = mouse_down_[i];
    for (size_t i = 0; i < keys_down_.size(); ++i) io.KeysDown[i] = keys_down_[i];
    io.KeyCtrl = keys_down_[GLFW_KEY_LEFT_CONTROL] || keys_down_[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = keys_down_[GLFW_KEY_LEFT_SHIFT] || keys_down_[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = keys_down_[GLFW_KEY_LEFT_ALT] || keys_down_[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = keys_down_[GLFW_KEY_LEFT_SUPER] || keys_down_[GLFW_KEY_RIGHT_SUPER];
    // A click lands where the pointer was when it came, even if the pointer moved on.
    if (press_pos_) io.MousePos = *press_pos_;
}

bool SettleWatch::changed_after_frame() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Work ImGui leaves for the next frame: windows sizing themselves, scroll targets and
    // focus or navigation requests (a text box asking for the focus).
    uint64_t sizing = g.NavMoveSubmitted || g.NavAnyRequest || g.NavNextActivateId != 0;
    for (const ImGuiWindow* window : g.Windows) {
        if (window->Active &&
            (window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0 ||
             window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0 ||
             window->ScrollTarget.x != FLT_MAX || window->ScrollTarget.y != FLT_MAX)) {
            ++sizing;
        }
    }
    const std::array<uint64_t, 7> now{g.HoveredId,
                                      g.ActiveId,
                                      reinterpret_cast<uintptr_t>(g.HoveredWindow),
                                      reinterpret_cast<uintptr_t>(g.NavWindow),
                                      static_cast<uint64_t>(g.OpenPopupStack.Size),
                                      static_cast<uint64_t>(g.Windows.Size),
                                      sizing};
    const bool changed = now != last_ || sizing > 0;
    last_ = now;
    return changed;
}

// [SECTION] Textures

Texture upload_gl_texture(const DecodedImage& image) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width),
                 static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    app_textures().push_back(id);
    return Texture{id, image.width, image.height};
}

namespace {

// Glyphs added to the atlas in place go into the font texture the renderer holds.
void upload_font_patch(const AtlasPatch& patch) {
    const auto texture =
        static_cast<GLuint>(reinterpret_cast<intptr_t>(ImGui::GetIO().Fonts->TexID));
    if (texture == 0) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, patch.x, patch.y, patch.width, patch.height, GL_RGBA,
                    GL_UNSIGNED_BYTE, patch.rgba.data());
}

}  // namespace

// [SECTION] The loop

std::expected<void, std::string> run_native(std::string_view app_name, const NativeOptions& options,
                                            const AppCreator& creator) {
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        return std::unexpected(last_glfw_error().empty() ? "cannot initialise GLFW"
                                                         : last_glfw_error());
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // WM_CLASS: desktops group and match the window by the application name, not its title.
    const std::string wm_class(app_name);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, wm_class.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, wm_class.c_str());
    GLFWwindow* window = glfwCreateWindow(options.inner_width, options.inner_height,
                                          options.title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string error =
            last_glfw_error().empty() ? "cannot create the window" : last_glfw_error();
        glfwTerminate();
        return std::unexpected(std::move(error));
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (options.icon.width > 0 && options.icon.height > 0 &&
        options.icon.rgba.size() == size_t{options.icon.width} * options.icon.height * 4) {
        GLFWimage icon{static_cast<int>(options.icon.width), static_cast<int>(options.icon.height),
                       const_cast<unsigned char*>(options.icon.rgba.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the UI is kept between runs
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    LoopInput loop_state;
    loop_input = &loop_state;
    install_callbacks(window);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    GLint max_texture_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
    detail::set_max_texture_size(max_texture_size);

    std::unique_ptr<App> app = creator();

    {
        std::lock_guard lock(wake_mutex);
        loop_running = true;
    }
    SettleWatch watch;
    bool first_frame = true;
    bool animating = false;  // a spinner or an animation asked for frames
    bool settling = false;   // the next frame may differ from this one by itself
    while (!glfwWindowShouldClose(window)) {
        if (first_frame || settling) {
            // The first picture waits for nothing; a settling one neither.
            glfwPollEvents();
        } else if (animating) {
            glfwWaitEventsTimeout(kFrameInterval);
        } else {
            wait_for_change(window);
        }
        woken = false;
        if (glfwWindowShouldClose(window)) break;

        animating = false;
        for (int pass = 0;; ++pass) {
            if (prepare_fonts()) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
                fonts_uploaded();
            }
            for (const AtlasPatch& patch : take_atlas_patches()) upload_font_patch(patch);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            // A frame drawn again sees the same input: no transition is taken twice.
            if (pass == 0)
                input().queue.feed(io);
            else
                input().queue.hold(io);
            ImGui::NewFrame();
            begin_frame();
            app->update();
            animating = animating || frame_requested();
            if (auto link = take_open_url_request(); link && options.open_link) {
                options.open_link(*link);
            }
            if (frame_complete() || pass >= kMaxRedraws) break;
            ImGui::EndFrame();
        }
        ImGui::Render();
        settling = input().queue.pending() || watch.changed_after_frame();

        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        if (first_frame) {
            first_frame = false;
            if (options.first_frame_drawn) options.first_frame_drawn();
        }
        if (options.frame_drawn) options.frame_drawn();
        if (take_memory_trim_request()) memory::give_back_free_memory();
    }
    {
        std::lock_guard lock(wake_mutex);
        loop_running = false;
    }

    app.reset();
    auto& textures = app_textures();
    if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    textures.clear();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    loop_input = nullptr;
    glfwTerminate();
    return {};
}

}  // namespace trelvo::kit
