# Runs en4_revenge_dump on DOCUMENT and compares its output with EXPECTED.
#   cmake -DDUMP=... -DMODE=raw -DDOCUMENT=... -DEXPECTED=... -DWORK=... -P check_dump.cmake
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${DOCUMENT} NAME_WE)
set(actual ${WORK}/${name}.${MODE})
execute_process(COMMAND ${DUMP} ${MODE} ${DOCUMENT} OUTPUT_FILE ${actual} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "en4_revenge_dump ${MODE} ${DOCUMENT} failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${EXPECTED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${actual} differs from ${EXPECTED}; compare them with diff, and when the change is "
                      "meant, refresh the expected dumps: cmake --build <build folder> --target revenge_expected_refresh")
endif()
