// GLFW + OpenGL 3 run loop. The loop sleeps in glfwWaitEvents until input arrives, unless
// the frame asked for another one (a spinner, an animation, a grown font atlas); after
// input it draws a few more frames, because ImGui settles hover and auto-sized windows
// over two or three frames.
#include "ui/kit/native_runner.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <vector>

#include "ui/kit/kit_state.h"
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2: Windows' gl.h stops at 1.1
#endif

namespace trelvo::kit {

namespace {

std::string& last_glfw_error() {
    static std::string text;
    return text;
}

void on_glfw_error(int, const char* description) {
    last_glfw_error() = description ? description : "unknown GLFW error";
}

// GL textures made for the application; deleted when the loop ends.
std::vector<GLuint>& app_textures() {
    static std::vector<GLuint> textures;
    return textures;
}

constexpr int kSettleFrames = 3;
constexpr double kFrameInterval = 1.0 / 60.0;

}  // namespace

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
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    GLint max_texture_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
    detail::set_max_texture_size(max_texture_size);

    std::unique_ptr<App> app = creator();

    int settle = kSettleFrames;
    bool wanted_frame = true;
    bool first_frame = true;
    while (!glfwWindowShouldClose(window)) {
        if (first_frame) {
            // The first picture waits for nothing.
            glfwPollEvents();
        } else if (wanted_frame || settle > 0) {
            glfwWaitEventsTimeout(kFrameInterval);
            if (settle > 0) --settle;
        } else {
            glfwWaitEvents();
            settle = kSettleFrames;
        }
        if (glfwWindowShouldClose(window)) break;

        if (prepare_fonts()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        begin_frame();
        app->update();
        wanted_frame = frame_requested();
        if (auto link = take_open_url_request(); link && options.open_link) {
            options.open_link(*link);
        }
        ImGui::Render();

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
    glfwTerminate();
    return {};
}

}  // namespace trelvo::kit
