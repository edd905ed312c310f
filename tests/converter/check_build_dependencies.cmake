# Asks the build system whether building en4 alone builds the libraries it
# needs at run time: the host layer it links, and the filter library and the
# modules it loads.
#   cmake -DGENERATOR=... -DNINJA=... -DBUILD_DIR=... -DTARGET=<en4's file>
#         -DNEEDED=<library file>[,<library file>...] -P check_build_dependencies.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT GENERATOR MATCHES "^Ninja")
  message("SKIP: only a Ninja build can be asked what building en4 builds (this one uses ${GENERATOR})")
  return()
endif()

file(RELATIVE_PATH target "${BUILD_DIR}" "${TARGET}")
execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t inputs "${target}"
  OUTPUT_VARIABLE inputs ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t inputs ${target} failed: ${error}")
endif()
string(REPLACE "\n" ";" inputs "${inputs}")

string(REPLACE "," ";" needed "${NEEDED}")
set(built "")
set(missing "")
foreach(library IN LISTS needed)
  file(RELATIVE_PATH library "${BUILD_DIR}" "${library}")
  if(library IN_LIST inputs)
    list(APPEND built "${library}")
  else()
    list(APPEND missing "${library}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "building ${target} does not build ${missing}")
endif()
list(JOIN built ", " built)
message("building ${target} builds ${built}")
