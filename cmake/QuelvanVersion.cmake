# The version is stated once, in include/quelvan.h (QUELVAN_VERSION_MAJOR, _MINOR,
# _PATCH). quelvan_header_version(<header> <variable>) reads the three numbers into
# <variable> as "major.minor.patch" for project(), from which the CMake package
# and the pkg-config file take theirs; configuring fails when one is missing.
function(quelvan_header_version header variable)
  file(STRINGS ${header} lines REGEX "^#define QUELVAN_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+ *$")
  set(numbers "")
  foreach(part IN ITEMS MAJOR MINOR PATCH)
    if(NOT lines MATCHES "#define QUELVAN_VERSION_${part} +([0-9]+)")
      message(FATAL_ERROR "${header} does not define QUELVAN_VERSION_${part}")
    endif()
    list(APPEND numbers ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN numbers "." version)
  set(${variable} ${version} PARENT_SCOPE)
  # A changed header configures again, so the version cannot go stale.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
