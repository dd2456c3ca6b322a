# Fails when a file under SOURCE_DIR includes a folder its layer may not use, or a library
# header outside the layer that adapts the library. Run with cmake -P:
#   -DSOURCE_DIR=<src>  the tree to check
#   -DRULES=<file>      the layer rules written by cmake/layers.cmake
#   -DTOOLKIT_RULE=ON   optional: overrides TRELVO_CHECK_TOOLKIT_INCLUDES of the rules
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
include(${RULES})
if(DEFINED TOOLKIT_RULE)
  set(TRELVO_CHECK_TOOLKIT_INCLUDES ${TOOLKIT_RULE})
endif()

# C libraries that only their adapters in src/platform include.
set(platform_headers
  "^(curl/|gumbo\\.h|unicode/|png\\.h|pngconf\\.h|turbojpeg\\.h|jpeglib\\.h|openssl/|stb_|X11/"
  "|windows\\.h|winhttp\\.h|shlwapi\\.h|shlobj\\.h|bcrypt\\.h|wincrypt\\.h)")
string(CONCAT platform_headers ${platform_headers})
# The window toolkit, adapted by src/ui/kit (and the clipboard adapter in src/platform).
set(toolkit_headers "^(imgui|GLFW/|GL/|ft2build\\.h|freetype/)")
# The toolkit's face to the panels; its other headers hold its ImGui side, and kit_testing.h
# the hooks only tests and benchmarks use.
set(kit_public_headers ui/kit/kit.h ui/kit/native_runner.h)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(SORT files)
set(errors "")
foreach(file ${files})
  get_filename_component(folder ${file} DIRECTORY)
  if(folder STREQUAL "")
    set(folder ".")
  endif()
  if(NOT folder IN_LIST TRELVO_LAYERS)
    list(APPEND errors "src/${file} lies in ${folder}/, which is no layer (declare it with trelvo_add_layer)")
    continue()
  endif()
  set(allowed ${folder} ${TRELVO_LAYER_USES_${folder}})
  string(REPLACE ";" ", " allowed_text "${allowed}")
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "\"([^\"]+)\"")
      set(included ${CMAKE_MATCH_1})
      get_filename_component(included_folder ${included} DIRECTORY)
      if(included_folder STREQUAL "")
        set(included_folder ${folder})
      endif()
      if(NOT included_folder IN_LIST allowed)
        list(APPEND errors
          "src/${file} includes \"${included}\": ${folder}/ may include only ${allowed_text}")
      elseif(included_folder STREQUAL "ui/kit" AND NOT folder STREQUAL "ui/kit"
             AND NOT included IN_LIST kit_public_headers)
        list(APPEND errors
          "src/${file} includes \"${included}\": outside src/ui/kit only kit.h and native_runner.h")
      endif()
    elseif(line MATCHES "<([^>]+)>")
      set(included ${CMAKE_MATCH_1})
      if(included MATCHES "${platform_headers}" AND NOT folder STREQUAL "platform")
        list(APPEND errors
          "src/${file} includes <${included}>: only src/platform includes that library")
      elseif(TRELVO_CHECK_TOOLKIT_INCLUDES AND included MATCHES "${toolkit_headers}"
             AND NOT folder STREQUAL "platform" AND NOT folder STREQUAL "ui/kit")
        list(APPEND errors
          "src/${file} includes <${included}>: only src/ui/kit and src/platform include the toolkit")
      endif()
    endif()
  endforeach()
endforeach()

if(errors)
  list(LENGTH errors count)
  string(REPLACE ";" "\n  " text "${errors}")
  message(FATAL_ERROR "layer check failed (${count}):\n  ${text}")
endif()
