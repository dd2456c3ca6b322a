# Binary files compiled into the program as C arrays, one generated source per file.
# Each file under resources/ becomes `extern const unsigned char <name>[]` and
# `extern const unsigned long <name>_size`, with <name> the file name in snake case.
file(GLOB TRELVO_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
set(TRELVO_EMBEDDED_SOURCES "")
foreach(res ${TRELVO_RESOURCE_FILES})
  get_filename_component(fname ${res} NAME)
  string(MAKE_C_IDENTIFIER "embedded_${fname}" sym)
  set(out ${CMAKE_BINARY_DIR}/generated/${sym}.c)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${res} -DOUT=${out} -DSYM=${sym} -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${res} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake VERBATIM)
  list(APPEND TRELVO_EMBEDDED_SOURCES ${out})
endforeach()
