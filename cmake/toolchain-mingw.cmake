# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, so std::thread
# and std::mutex work). Dependencies come from the prefix that scripts/build-windows.sh
# builds; pass it as TRELVO_WIN_DEPS (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRELVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRELVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELVO_MINGW_TRIPLE}-windres)

if(NOT TRELVO_WIN_DEPS AND DEFINED ENV{TRELVO_WIN_DEPS})
  set(TRELVO_WIN_DEPS "$ENV{TRELVO_WIN_DEPS}")
endif()
set(TRELVO_WIN_DEPS "${TRELVO_WIN_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/${TRELVO_MINGW_TRIPLE} ${TRELVO_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and discovery run the .exe files through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
