// The floor for the day-of-use figures: a bare GLFW + Dear ImGui window with one text line,
// the usual wait-for-events loop, built with the same flags as the program. With
// --measure it reports what bench_day_of_use reports of the program; with
// TRELVO_FIRST_FRAME_FILE set it writes the time its first frame was on screen, as the
// program does for bench/startup.sh.
#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <string_view>
#include <thread>

#include "window_measures.h"

int main(int argc, char** argv) {
    // Only an exact "--measure" as the first argument starts the driver thread; any other argument
    // is ignored and the window simply runs until closed.
    const bool measure = argc > 1 && std::string_view(argv[1]) == "--measure";
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(1400, 900, "floor", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    // The GLSL version string goes with the OpenGL 3.0 context requested by the two hints above.
    ImGui_ImplOpenGL3_Init("#version 130");

    // The main loop increments `frames` and the driver thread reads it, so it is atomic; the
    // driver sets `done` to end the loop.
    std::atomic<long> frames{0};
    std::atomic<bool> done{false};
    double startup_rss = 0.0;
    std::thread driver;
    if (measure) {
        // The driver first waits for a full second with no frame drawn, then takes RSS. It scrolls
        // at (700, 450), half of the 1400x900 window size, and then samples idle CPU.
        driver = std::thread([&] {
            using namespace trelvo::bench;
            wait_idle(frames, 1000);
            startup_rss = rss_mb();
            const ScrollFigures scroll = measure_scroll(frames, 700, 450);
            const double idle = idle_cpu(frames);
            std::printf("floor: RSS after start-up %.1f MB\n", startup_rss);
            std::printf("floor: frames per wheel notch %.2f, CPU per notch %.2f ms\n",
                        scroll.frames_per_notch, scroll.cpu_per_notch_ms);
            std::printf("floor: idle CPU over 3 s %.3f s\n", idle);
            std::fflush(stdout);
            done = true;
            // Wakes glfwWaitEvents so the loop re-checks `done`; without it the loop would stay
            // blocked until some real input arrived.
            glfwPostEmptyEvent();
        });
    }

    bool first = true;
    while (!glfwWindowShouldClose(window) && !done) {
        // The first pass polls, so a frame is drawn at once without waiting for an event. Later
        // passes block, so frames are drawn only on events, which is what wait_idle and idle_cpu
        // count on.
        if (first)
            glfwPollEvents();
        else
            glfwWaitEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("floor", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Quote query floor");
        ImGui::End();
        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        // Counted after the swap, so `frames` counts frames handed to the screen.
        ++frames;
        if (first) {
            first = false;
            // Written only when the variable is set and non-empty: wall-clock seconds since the
            // epoch with six decimals. The temporary stream closes at the end of the statement.
            if (const char* path = std::getenv("TRELVO_FIRST_FRAME_FILE"); path && *path) {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::ofstream(path) << std::fixed << std::setprecision(6)
                                    << std::chrono::duration<double>(now).count() << "\n";
            }
        }
    }
    // If the window is closed first, this waits for the driver to finish before the context and
    // window are torn down.
    if (driver.joinable()) driver.join();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
