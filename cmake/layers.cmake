# One static library per folder of src/, each linking only the layers it may use. The same
# declaration feeds the include check (cmake/check_layers.cmake), which every library waits
# for: a header-only file of a layer above would otherwise slip through, since all headers
# share the include root src/.

# Rule: no file outside src/ui/kit and src/platform includes an ImGui, GLFW, OpenGL or
# FreeType header (the layer check's fixture tests switch it off to test the other rules alone).
set(TRELVO_CHECK_TOOLKIT_INCLUDES ON)

set(TRELVO_LAYER_RULES_FILE ${CMAKE_BINARY_DIR}/layer_rules.cmake)
set(TRELVO_LAYER_STAMP ${CMAKE_BINARY_DIR}/layer_check.stamp)
set_property(GLOBAL PROPERTY TRELVO_LAYERS "")

# Records which folders of src/ a folder's files may include (besides its own).
# `folder` is relative to src/; "." stands for the files at the top of src/ (main.cpp).
function(trelvo_layer_rule folder)
  set_property(GLOBAL APPEND PROPERTY TRELVO_LAYERS "${folder}")
  set_property(GLOBAL PROPERTY TRELVO_LAYER_USES_${folder} "${ARGN}")
endfunction()

# trelvo_add_layer(<target> [USES <folder>...]): the library of the current folder, linking
# the libraries of the folders it uses (folder a/b is the library trelvo_a_b). The folder's
# CMakeLists.txt adds the sources with target_sources.
function(trelvo_add_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" expected "trelvo_${folder}")
  if(NOT target STREQUAL expected)
    message(FATAL_ERROR "the library of src/${folder} is named ${expected}")
  endif()
  trelvo_layer_rule("${folder}" ${arg_USES})
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${TRELVO_WARNINGS})
  foreach(used ${arg_USES})
    string(REPLACE "/" "_" used_name "${used}")
    target_link_libraries(${target} PUBLIC trelvo_${used_name})
  endforeach()
  add_dependencies(${target} trelvo_layer_check)
endfunction()

# Build-time check over every file under src/; reruns when any of them changes.
file(GLOB_RECURSE TRELVO_LAYER_CHECKED_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
add_custom_command(OUTPUT ${TRELVO_LAYER_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src
    -DRULES=${TRELVO_LAYER_RULES_FILE} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${TRELVO_LAYER_STAMP}
  DEPENDS ${TRELVO_LAYER_CHECKED_FILES} ${TRELVO_LAYER_RULES_FILE}
    ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that each folder of src/ includes only the layers below it" VERBATIM)
add_custom_target(trelvo_layer_check DEPENDS ${TRELVO_LAYER_STAMP})

# Writes the rules the check reads; call once every layer is declared.
function(trelvo_write_layer_rules)
  get_property(layers GLOBAL PROPERTY TRELVO_LAYERS)
  set(content "set(TRELVO_LAYERS \"${layers}\")\n")
  foreach(layer ${layers})
    get_property(uses GLOBAL PROPERTY TRELVO_LAYER_USES_${layer})
    string(APPEND content "set(TRELVO_LAYER_USES_${layer} \"${uses}\")\n")
  endforeach()
  string(APPEND content "set(TRELVO_CHECK_TOOLKIT_INCLUDES ${TRELVO_CHECK_TOOLKIT_INCLUDES})\n")
  file(CONFIGURE OUTPUT ${TRELVO_LAYER_RULES_FILE} CONTENT "${content}")
endfunction()
