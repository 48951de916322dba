# Runs the cross-built Windows programs under Wine: CTest and GoogleTest's test
# discovery start them through CMAKE_CROSSCOMPILING_EMULATOR. Wine keeps its
# prefix (drive C: and registry) in the build folder, made here at configure
# time, and runs without a display.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  return()  # the caller chose one
endif()

find_program(QUILT_WINE NAMES wine64 wine PATHS /usr/lib/wine
  DOC "Wine's loader, which runs the Windows programs of the tests")
find_program(QUILT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine
  DOC "Wine's server, which a test run keeps up between programs")
if(NOT QUILT_WINE OR NOT QUILT_WINESERVER)
  message(FATAL_ERROR "The Windows tests run under Wine: install wine64, or configure "
                      "with -DQUILT_BUILD_TESTS=OFF")
endif()

set(QUILT_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix CACHE PATH
  "Wine prefix the tests run in (made at configure time)")
# mscoree and mshtml would ask to install .NET and a browser engine into a new
# prefix; winemenubuilder would write desktop menus outside it.
set(quilt_wine_environment
  --unset=DISPLAY --unset=WAYLAND_DISPLAY
  WINEPREFIX=${QUILT_WINEPREFIX} WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${quilt_wine_environment} ${QUILT_WINE})

if(NOT EXISTS ${QUILT_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${QUILT_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # wineboot returns before the prefix is written out; the server's exit says it is.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${QUILT_WINEPREFIX}
    ${QUILT_WINESERVER} --wait)
  if(failed OR NOT EXISTS ${QUILT_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "Wine could not make its prefix ${QUILT_WINEPREFIX}:\n${output}")
  endif()
endif()
