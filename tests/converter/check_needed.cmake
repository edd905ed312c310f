# Checks that en4 does not link the libraries its modules bring (the loader
# would bind them at every start): its NEEDED entries, from readelf -d, must
# match none of the patterns given.
#   cmake -DREADELF=... -DTARGET=<en4's file> -DFORBIDDEN=<regex>[,<regex>...] -P check_needed.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${READELF}" -d "${TARGET}" OUTPUT_VARIABLE dynamic ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${TARGET} failed: ${error}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
if(NOT entries)
  message(FATAL_ERROR "readelf -d ${TARGET} lists no NEEDED entries: ${dynamic}")
endif()
string(REPLACE "," ";" forbidden "${FORBIDDEN}")
set(linked "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  foreach(pattern IN LISTS forbidden)
    if(library MATCHES "${pattern}")
      list(APPEND linked "${library}")
    endif()
  endforeach()
endforeach()
if(linked)
  message(FATAL_ERROR "${TARGET} links ${linked}, which only its modules should load")
endif()
