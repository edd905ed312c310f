# Runs make_examples into a fresh folder and compares what it writes, byte
# for byte, with the committed documents: the same names and the same bytes.
#   cmake -DMAKE_EXAMPLES=<program> -DCOMMITTED=<dir> -DWORK=<scratch dir> -P check_examples.cmake
foreach(var MAKE_EXAMPLES COMMITTED WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${MAKE_EXAMPLES}" "${WORK}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_examples failed: ${result}")
endif()

file(GLOB made RELATIVE "${WORK}" "${WORK}/*")
file(GLOB committed RELATIVE "${COMMITTED}" "${COMMITTED}/*.en4")
list(SORT made)
list(SORT committed)
if(NOT made STREQUAL committed)
  message(FATAL_ERROR "make_examples wrote [${made}], the committed documents are [${committed}]")
endif()
if(made STREQUAL "")
  message(FATAL_ERROR "make_examples wrote nothing")
endif()

foreach(name IN LISTS made)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${name}" "${COMMITTED}/${name}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs from the committed one; run make_examples ${COMMITTED} and review the change")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
