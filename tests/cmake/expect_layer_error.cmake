# Runs the layer check on SOURCE_DIR and passes only when it fails with EXPECTED in its
# message. Run with cmake -P: -DSOURCE_DIR=... -DRULES=... -DEXPECTED=... [-DTOOLKIT_RULE=ON]
cmake_minimum_required(VERSION 3.25)
set(extra "")
if(DEFINED TOOLKIT_RULE)
  set(extra -DTOOLKIT_RULE=${TOOLKIT_RULE})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DRULES=${RULES} ${extra}
    -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_layers.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree that crosses layers:\n${output}")
endif()
string(FIND "${output}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the layer check failed without naming ${EXPECTED}:\n${output}")
endif()
