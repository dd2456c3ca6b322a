# The Windows build: cross-compiled with mingw-w64 (cmake/toolchain-mingw.cmake) against
# the libraries that scripts/windows-deps.sh cross-builds into TRELVO_WIN_DEPS. Windows
# itself serves HTTP, legacy charsets, SHA-256, the clipboard and the OS services (the
# *_win.cpp adapters, listed under if(WIN32) in src/platform/CMakeLists.txt in place of
# their POSIX siblings). The libraries and programs are the same as on Linux (src/).
if(NOT TRELVO_WIN_DEPS OR NOT EXISTS "${TRELVO_WIN_DEPS}/lib")
  message(FATAL_ERROR "TRELVO_WIN_DEPS must name the prefix built by scripts/windows-deps.sh")
endif()

set(TRELVO_WARNINGS -Wall -Wextra -Werror)

# One imported library per file of the prefix; nothing is taken from the build machine.
# Each carries the include folders of its headers, so only the layers linking it see them.
function(trelvo_win_lib target file)
  set(path "${TRELVO_WIN_DEPS}/lib/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: build the prefix with scripts/windows-deps.sh")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${path}"
    INTERFACE_INCLUDE_DIRECTORIES "${TRELVO_WIN_DEPS}/include;${ARGN}")
endfunction()
trelvo_win_lib(win_z libz.a)
trelvo_win_lib(win_png libpng16.a)
trelvo_win_lib(win_turbojpeg libturbojpeg.a)
trelvo_win_lib(win_freetype libfreetype.a "${TRELVO_WIN_DEPS}/include/freetype2")
trelvo_win_lib(win_glfw libglfw3.a)
trelvo_win_lib(win_imgui libimgui.a "${TRELVO_WIN_DEPS}/include/imgui"
  "${TRELVO_WIN_DEPS}/include/imgui/backends")
trelvo_win_lib(win_gumbo libgumbo.a)
trelvo_win_lib(win_gtest libgtest.a)
trelvo_win_lib(win_gtest_main libgtest_main.a)
trelvo_win_lib(win_gmock libgmock.a)
# Header-only JSON, under the name find_package gives it on Linux.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TRELVO_WIN_DEPS}/include")

# Windows 10 API level; functions newer than that are looked up at run time.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)

# The .exe's resources: icon, version block, manifest (cmake/trelvo-quick-query.rc.in).
enable_language(RC)
set(TRELVO_ICON_FILE "${CMAKE_SOURCE_DIR}/resources/app_icon.ico")
set(TRELVO_MANIFEST_FILE "${CMAKE_SOURCE_DIR}/cmake/trelvo-quick-query.manifest")
# The numeric fields hold four numbers below 65536; a larger part (the build's date and time)
# is 0 there, and the text fields carry the version whole.
string(REPLACE "." ";" version_parts "${TRELVO_VERSION}")
set(TRELVO_VERSION_NUMBERS "")
foreach(i RANGE 3)
  list(LENGTH version_parts count)
  set(number 0)
  if(i LESS count)
    list(GET version_parts ${i} number)
    if(number GREATER 65535)
      set(number 0)
    endif()
  endif()
  list(APPEND TRELVO_VERSION_NUMBERS ${number})
endforeach()
string(REPLACE ";" "," TRELVO_VERSION_NUMBERS "${TRELVO_VERSION_NUMBERS}")
set(TRELVO_RESOURCE_SCRIPT "${CMAKE_BINARY_DIR}/generated/trelvo-quick-query.rc")
configure_file("${CMAKE_SOURCE_DIR}/cmake/trelvo-quick-query.rc.in" "${TRELVO_RESOURCE_SCRIPT}"
  @ONLY)
