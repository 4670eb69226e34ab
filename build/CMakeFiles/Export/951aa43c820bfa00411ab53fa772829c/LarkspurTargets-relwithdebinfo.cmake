#----------------------------------------------------------------
# Generated CMake target import file for configuration "RelWithDebInfo".
#----------------------------------------------------------------

# Commands may need to know the format version.
set(CMAKE_IMPORT_FILE_VERSION 1)

# Import target "Larkspur::Larkspur" for configuration "RelWithDebInfo"
set_property(TARGET Larkspur::Larkspur APPEND PROPERTY IMPORTED_CONFIGURATIONS RELWITHDEBINFO)
set_target_properties(Larkspur::Larkspur PROPERTIES
  IMPORTED_LINK_DEPENDENT_LIBRARIES_RELWITHDEBINFO "fmt::fmt"
  IMPORTED_LOCATION_RELWITHDEBINFO "${_IMPORT_PREFIX}/lib/libLarkspur.so.1.0.0"
  IMPORTED_SONAME_RELWITHDEBINFO "libLarkspur.so.1"
  )

list(APPEND _cmake_import_check_targets Larkspur::Larkspur )
list(APPEND _cmake_import_check_files_for_Larkspur::Larkspur "${_IMPORT_PREFIX}/lib/libLarkspur.so.1.0.0" )

# Commands beyond this point should not need to know the version.
set(CMAKE_IMPORT_FILE_VERSION)
