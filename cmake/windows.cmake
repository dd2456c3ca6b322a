# The Windows build: cross-compiled with mingw-w64 (cmake/toolchain-mingw.cmake) against
# the libraries that scripts/windows-deps.sh cross-builds into TRELVO_WIN_DEPS. Windows
# itself serves HTTP, legacy charsets, SHA-256, the clipboard and the OS services (the
# *_win.cpp adapters); the POSIX adapters they replace are left out.
if(NOT TRELVO_WIN_DEPS OR NOT EXISTS "${TRELVO_WIN_DEPS}/lib")
  message(FATAL_ERROR "TRELVO_WIN_DEPS must name the prefix built by scripts/windows-deps.sh")
endif()

set(TRELVO_WARNINGS -Wall -Wextra -Werror)
find_package(Threads REQUIRED)

# One imported library per file of the prefix; nothing is taken from the build machine.
function(trelvo_win_lib target file)
  set(path "${TRELVO_WIN_DEPS}/lib/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: build the prefix with scripts/windows-deps.sh")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${path}")
endfunction()
trelvo_win_lib(win_z libz.a)
trelvo_win_lib(win_png libpng16.a)
trelvo_win_lib(win_turbojpeg libturbojpeg.a)
trelvo_win_lib(win_freetype libfreetype.a)
trelvo_win_lib(win_glfw libglfw3.a)
trelvo_win_lib(win_imgui libimgui.a)
trelvo_win_lib(win_gumbo libgumbo.a)
trelvo_win_lib(win_gtest libgtest.a)
trelvo_win_lib(win_gtest_main libgtest_main.a)
trelvo_win_lib(win_gmock libgmock.a)

add_library(trelvo_win_includes INTERFACE)
target_include_directories(trelvo_win_includes SYSTEM INTERFACE "${TRELVO_WIN_DEPS}/include"
  "${TRELVO_WIN_DEPS}/include/imgui" "${TRELVO_WIN_DEPS}/include/imgui/backends"
  "${TRELVO_WIN_DEPS}/include/freetype2"
  "${TRELVO_WIN_DEPS}/include/stb")
# Windows 10 API level; functions newer than that are looked up at run time.
target_compile_definitions(trelvo_win_includes INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# Everything below the UI, with the Windows adapters in place of their POSIX siblings.
file(GLOB_RECURSE TRELVO_CORE_SOURCES CONFIGURE_DEPENDS
  src/common/*.cpp src/platform/*.cpp src/scraper/*.cpp src/update/*.cpp)
list(REMOVE_ITEM TRELVO_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/common/built_in_site_config.cpp)
foreach(win_source ${TRELVO_CORE_SOURCES})
  if(win_source MATCHES "_win\\.cpp$")
    string(REGEX REPLACE "_win\\.cpp$" ".cpp" posix_source "${win_source}")
    list(REMOVE_ITEM TRELVO_CORE_SOURCES "${posix_source}")
  endif()
endforeach()

add_library(trelvo_core STATIC ${TRELVO_CORE_SOURCES})
target_include_directories(trelvo_core PUBLIC src ${CMAKE_BINARY_DIR}/generated)
target_compile_options(trelvo_core PRIVATE ${TRELVO_WARNINGS})
target_link_libraries(trelvo_core PUBLIC Threads::Threads trelvo_win_includes
  PRIVATE win_png win_z win_turbojpeg win_gumbo
  winhttp shlwapi bcrypt ole32 shell32 uuid user32 gdi32)

include(cmake/embed.cmake)
file(GLOB_RECURSE TRELVO_UI_SOURCES CONFIGURE_DEPENDS src/ui/*.cpp)
add_library(trelvo_ui STATIC ${TRELVO_UI_SOURCES} ${TRELVO_EMBEDDED_SOURCES})
target_include_directories(trelvo_ui PUBLIC src ${CMAKE_BINARY_DIR}/generated)
target_compile_options(trelvo_ui PRIVATE ${TRELVO_WARNINGS})
target_link_libraries(trelvo_ui PUBLIC trelvo_core win_imgui win_freetype win_glfw opengl32
  gdi32 user32 imm32)

# A windowed (GUI-subsystem) program: no console opens with it. Linked statically, so the
# .exe needs no DLL beside it. Keep in sync with trelvo_add_program in CMakeLists.txt.
function(trelvo_add_program name quote_origin quote_domain second_origin second_domain qr_path)
  add_executable(${name} WIN32 src/main.cpp src/common/built_in_site_config.cpp)
  target_compile_options(${name} PRIVATE ${TRELVO_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    TRELVO_QUOTE_SITE_ORIGIN="${quote_origin}" TRELVO_QUOTE_SITE_DOMAIN="${quote_domain}"
    TRELVO_SECOND_SITE_ORIGIN="${second_origin}" TRELVO_SECOND_SITE_DOMAIN="${second_domain}"
    TRELVO_WECHAT_QR_PATH="${qr_path}"
    TRELVO_QQ_CHAT_ORIGIN="${TRELVO_QQ_CHAT_ORIGIN}" TRELVO_QQ_NUMBER="${TRELVO_QQ_NUMBER}"
    TRELVO_TELEGRAM_URL="${TRELVO_TELEGRAM_URL}" TRELVO_TELEPHONE="${TRELVO_TELEPHONE}")
  target_link_libraries(${name} PRIVATE trelvo_ui)
  target_link_options(${name} PRIVATE -static)
endfunction()

trelvo_add_program(trelvo-quick-query "${TRELVO_QUOTE_SITE_ORIGIN}" "${TRELVO_QUOTE_SITE_DOMAIN}"
  "${TRELVO_SECOND_SITE_ORIGIN}" "${TRELVO_SECOND_SITE_DOMAIN}" "${TRELVO_WECHAT_QR_PATH}")
trelvo_add_program(trelvo-quick-query-sample "http://127.0.0.1:18080" "127.0.0.1"
  "http://127.0.0.1:18081" "127.0.0.1:18081" "/images/wechat_qr.png")
target_compile_definitions(trelvo-quick-query-sample PRIVATE TRELVO_SITE_FROM_ENVIRONMENT)

if(TRELVO_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/wine)
endif()
