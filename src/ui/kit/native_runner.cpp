// GLFW + OpenGL 3 run loop, frames on demand. The loop sleeps in glfwWaitEvents until an
// event that may change the picture arrives (input, a resize, a job's message). After a
// frame it draws another at once only while something may still change by itself (the
// hovered or active item, a window sizing itself, a button or key transition still
// queued), and at the frame rate while a spinner or an animation asks for frames. A frame
// whose text lacks glyphs is drawn again after the atlas grew, before it is shown.
//
// [SECTION] Loop state, window callbacks and the wait for a change
// [SECTION] Points and pixels: the display scale, the window's size, sharp glyphs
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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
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
    ImVec2 cursor{-FLT_MAX, -FLT_MAX};  // in points
    bool seen = false;                  // an event that may change the picture arrived
    float scale = 1.f;                  // pixels per point
    bool scale_changed = false;         // the window went to a monitor of another scale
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
    // GLFW reports window pixels; the UI lays out in points.
    input().cursor =
        ImVec2(static_cast<float>(x) / input().scale, static_cast<float>(y) / input().scale);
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
void on_content_scale(GLFWwindow*, float, float) {
    input().scale_changed = true;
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
    glfwSetWindowContentScaleCallback(window, on_content_scale);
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

// [SECTION] Points and pixels: the display scale, the window's size, sharp glyphs

float content_scale(GLFWwindow* window) {
    float x = 1.f, y = 1.f;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0.f && x < 16.f ? x : 1.f;
}

// The monitor the window was placed on (its top-left corner), else the primary one.
GLFWmonitor* monitor_of(GLFWwindow* window) {
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode && x >= mx && y >= my && x < mx + mode->width && y < my + mode->height) {
            return monitors[i];
        }
    }
    return glfwGetPrimaryMonitor();
}

// The window was made at its size in points times the scale (GLFW_SCALE_TO_MONITOR).
// Where the monitor's work area cannot hold that with the window's frame, the window
// takes all of the work area instead; either way it is moved inside it, so no part of
// the program lies out of reach.
void fit_into_work_area(GLFWwindow* window) {
    GLFWmonitor* monitor = monitor_of(window);
    if (!monitor) return;
    int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    glfwGetMonitorWorkarea(monitor, &area_x, &area_y, &area_w, &area_h);
    if (area_w <= 0 || area_h <= 0) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    const int fit_w = std::max(1, std::min(width, area_w - left - right));
    const int fit_h = std::max(1, std::min(height, area_h - top - bottom));
    if (fit_w != width || fit_h != height) glfwSetWindowSize(window, fit_w, fit_h);
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    const int inside_x =
        std::clamp(x, area_x + left, std::max(area_x + left, area_x + area_w - right - fit_w));
    const int inside_y =
        std::clamp(y, area_y + top, std::max(area_y + top, area_y + area_h - bottom - fit_h));
    if (inside_x != x || inside_y != y) glfwSetWindowPos(window, inside_x, inside_y);
}

// The back end gives ImGui the window in pixels; the layer lays out in points, and the
// renderer draws each point as `scale` pixels. The pointer comes in pixels too.
void display_in_points(ImGuiIO& io, float scale) {
    if (scale == 1.f) return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale =
        ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX) {
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
    }
}

// Glyphs are baked at their size in pixels, but text starts at whole points, which at a
// scale like 1.5 fall between pixels: the filtered glyphs would blur. Each glyph moves to
// the nearest whole pixel; all corners of one glyph share one fraction, so none stretches.
void snap_glyphs_to_pixels(ImDrawData* data, float scale) {
    if (scale == 1.f) return;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImVec2 white = atlas->TexUvWhitePixel;
    // Thick anti-aliased lines take their texels from the atlas too; they stay where they are.
    ImVec2 lines_min(2.f, 2.f), lines_max(-1.f, -1.f);
    if (const ImFontAtlasCustomRect* lines =
            atlas->PackIdLines >= 0 ? atlas->GetCustomRectByIndex(atlas->PackIdLines) : nullptr) {
        lines_min = ImVec2(lines->X * atlas->TexUvScale.x, lines->Y * atlas->TexUvScale.y);
        lines_max = ImVec2((lines->X + lines->Width) * atlas->TexUvScale.x,
                           (lines->Y + lines->Height) * atlas->TexUvScale.y);
    }
    auto snap = [scale](float points) {
        // The bias keeps corners whose fraction is a rounding error off one half together.
        return std::floor(points * scale + 0.51f) / scale;
    };
    for (int n = 0; n < data->CmdListsCount; ++n) {
        ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != atlas->TexID) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                ImDrawVert& v = list->VtxBuffer[static_cast<int>(
                    cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
                if (v.uv.x == white.x && v.uv.y == white.y) continue;
                if (v.uv.x >= lines_min.x && v.uv.x <= lines_max.x && v.uv.y >= lines_min.y &&
                    v.uv.y <= lines_max.y) {
                    continue;
                }
                v.pos = ImVec2(snap(v.pos.x), snap(v.pos.y));
            }
        }
    }
}

// The input method's window follows the text cursor: ImGui names its place in points,
// Windows wants pixels.
void (*ime_position_in_pixels)(int x, int y) = nullptr;
void ime_position_in_points(int x, int y) {
    const float scale = loop_input ? loop_input->scale : 1.f;
    ime_position_in_pixels(static_cast<int>(std::lround(x * scale)),
                           static_cast<int>(std::lround(y * scale)));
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

namespace {

// GLFW and the window, shown at a size that fits the screen, with its GL context current.
std::expected<GLFWwindow*, std::string> open_window(std::string_view app_name,
                                                    const NativeOptions& options) {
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
    // The inner size is in points: GLFW multiplies it by the monitor's scale (and follows a
    // move to a monitor of another scale). Hidden until it fits the screen.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.inner_width, options.inner_height,
                                          options.title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string error =
            last_glfw_error().empty() ? "cannot create the window" : last_glfw_error();
        glfwTerminate();
        return std::unexpected(std::move(error));
    }
    fit_into_work_area(window);
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (options.icon.width > 0 && options.icon.height > 0 &&
        options.icon.rgba.size() == size_t{options.icon.width} * options.icon.height * 4) {
        GLFWimage icon{static_cast<int>(options.icon.width), static_cast<int>(options.icon.height),
                       const_cast<unsigned char*>(options.icon.rgba.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    return window;
}

// The ImGui context and its GLFW and OpenGL back ends; the callbacks feed `loop_state`.
void start_imgui(GLFWwindow* window, LoopInput& loop_state) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the UI is kept between runs
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    loop_input = &loop_state;
    loop_state.scale = content_scale(window);
    set_display_scale(loop_state.scale);
    install_callbacks(window);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    if (io.ImeSetInputScreenPosFn && io.ImeSetInputScreenPosFn != ime_position_in_points) {
        ime_position_in_pixels = io.ImeSetInputScreenPosFn;
        io.ImeSetInputScreenPosFn = ime_position_in_points;
    }
    ImGui_ImplOpenGL3_Init("#version 130");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    GLint max_texture_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
    detail::set_max_texture_size(max_texture_size);
}

// Frames until the window is closed: each waits for input, a wake or the next animation step.
void run_frames(GLFWwindow* window, const NativeOptions& options, App& app, LoopInput& loop_state) {
    ImGuiIO& io = ImGui::GetIO();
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
        if (std::exchange(loop_state.scale_changed, false)) {
            loop_state.scale = content_scale(window);
            set_display_scale(loop_state.scale);
        }
        for (int pass = 0;; ++pass) {
            if (prepare_fonts()) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
                fonts_uploaded();
            }
            for (const AtlasPatch& patch : take_atlas_patches()) upload_font_patch(patch);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            display_in_points(io, loop_state.scale);
            // A frame drawn again sees the same input: no transition is taken twice.
            if (pass == 0)
                input().queue.feed(io);
            else
                input().queue.hold(io);
            ImGui::NewFrame();
            begin_frame();
            app.update();
            animating = animating || frame_requested();
            if (auto link = take_open_url_request(); link && options.open_link) {
                options.open_link(*link);
            }
            if (frame_complete() || pass >= kMaxRedraws) break;
            ImGui::EndFrame();
        }
        ImGui::Render();
        snap_glyphs_to_pixels(ImGui::GetDrawData(), loop_state.scale);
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
}

// The app's textures, the back ends, the context, the window and GLFW, in that order.
void close_window(GLFWwindow* window) {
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
}

}  // namespace

std::expected<void, std::string> run_native(std::string_view app_name, const NativeOptions& options,
                                            const AppCreator& creator) {
    auto window = open_window(app_name, options);
    if (!window) return std::unexpected(std::move(window.error()));
    LoopInput loop_state;
    start_imgui(*window, loop_state);
    std::unique_ptr<App> app = creator();
    run_frames(*window, options, *app, loop_state);
    app.reset();  // its textures and fonts go before the context that holds them
    close_window(*window);
    return {};
}

}  // namespace trelvo::kit
