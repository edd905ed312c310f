# Finding this project's dependencies. A dependency that is missing stops the
# configure step with a message that names the Debian package to install and
# scripts/install-deps, which installs every one of them.

# en4_require_package(<Package> <debian-package> [find_package arguments...])
macro(en4_require_package name debian)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR
      "${name} was not found: install the Debian package ${debian}, or run scripts/install-deps, "
      "which installs everything this project needs.")
  endif()
endmacro()

# en4_require_header(<header> <debian-package>): a header-only library.
function(en4_require_header header debian)
  include(CheckIncludeFileCXX)
  string(MAKE_C_IDENTIFIER "EN4_HAVE_${header}" var)
  check_include_file_cxx(${header} ${var})
  if(NOT ${var})
    unset(${var} CACHE)
    message(FATAL_ERROR
      "${header} was not found: install the Debian package ${debian}, or run scripts/install-deps, "
      "which installs everything this project needs.")
  endif()
endfunction()
