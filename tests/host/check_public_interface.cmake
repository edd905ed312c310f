# Checks that a library's dynamic symbols belong to its public interface.
# Usage: cmake -DNM=nm -DLIBRARY=liben4_host.so -DINTERFACE=public_interface.txt -P check_public_interface.cmake
# Every defined dynamic symbol, demangled, must be a member, the type
# information or the virtual table of a listed class, or a listed function;
# every listed class and function must export at least one symbol, and a
# class listed as virtual its type information.
cmake_minimum_required(VERSION 3.25)
foreach(var NM LIBRARY INTERFACE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_public_interface: -D${var}=... is missing")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only -C ${LIBRARY} failed (${rc}): ${errors}")
endif()

set(classes "")
set(virtual_classes "")
set(functions "")
file(STRINGS ${INTERFACE} entries REGEX "^[^#]")
foreach(entry IN LISTS entries)
  # Plain names only: they are matched as regular expressions below.
  if(entry MATCHES "^(virtual )?class ([A-Za-z0-9_:]+)$")
    list(APPEND classes "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1)
      list(APPEND virtual_classes "${CMAKE_MATCH_2}")
    endif()
  elseif(entry MATCHES "^function ([A-Za-z0-9_:]+)$")
    list(APPEND functions "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "${INTERFACE}: neither a class nor a function: ${entry}")
  endif()
endforeach()

# Each line: address, type letter, demangled name (a version suffix such as
# @@V1 is dropped). Names hold no semicolons, so the lines split as a list.
set(problems "")
set(count 0)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  string(REGEX REPLACE "@.*$" "" symbol "${CMAKE_MATCH_1}")
  # What a class brings along names the class after a prefix.
  string(REGEX REPLACE "^(typeinfo for|typeinfo name for|vtable for|VTT for|construction vtable for|non-virtual thunk to|virtual thunk to|covariant return thunk to) "
                       "" name "${symbol}")
  set(owner "")
  foreach(class IN LISTS classes)
    if(name MATCHES "^${class}(::|$)")
      set(owner "${class}")
      break()
    endif()
  endforeach()
  if(NOT owner)
    foreach(function IN LISTS functions)
      # The name, then its parameter list or an ABI tag before that.
      if(name MATCHES "^${function}(\\(|\\[)")
        set(owner "${function}")
        break()
      endif()
    endforeach()
  endif()
  if(owner)
    set(seen_${owner} TRUE)
    if(symbol STREQUAL "typeinfo for ${owner}")
      set(typeinfo_${owner} TRUE)
    endif()
  else()
    string(APPEND problems "  outside the public interface: ${symbol}\n")
  endif()
endforeach()

foreach(entity IN LISTS classes functions)
  if(NOT seen_${entity})
    string(APPEND problems "  nothing exported for ${entity}\n")
  endif()
endforeach()
foreach(class IN LISTS virtual_classes)
  if(NOT typeinfo_${class})
    string(APPEND problems "  type information not exported: ${class}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${LIBRARY} does not export exactly its public interface:\n${problems}")
endif()
message(STATUS "${LIBRARY}: all ${count} exported symbols belong to the public interface")
