# What the Windows build does differently; included from the top level when
# the target is Windows (natively or with cmake/mingw-w64.cmake).

# Programs and DLLs share one folder: the Windows loader finds a program's
# DLLs (libPtex.dll, the host stand-in) beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

if(CMAKE_CROSSCOMPILING)
  # CLI11 is header-only: the build machine's package serves the cross build
  # too. Only its own folder goes on the include path (through a link in the
  # build folder), never the build machine's /usr/include.
  if(NOT EXISTS /usr/include/CLI/CLI.hpp)
    message(FATAL_ERROR "The Windows build takes CLI11 from the build machine: install libcli11-dev")
  endif()
  set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  file(CREATE_LINK /usr/include/CLI ${host_headers}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
  if(QUILT_BUILD_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/WineEmulator.cmake)
  endif()
endif()
