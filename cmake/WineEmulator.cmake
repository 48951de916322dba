# Runs the cross-built Windows programs under Wine: CTest and GoogleTest's test
# discovery start them through CMAKE_CROSSCOMPILING_EMULATOR, here the script
# wine-run in the build folder (`build-windows/wine-run bin/ptxinfo.exe ...`
# runs one by hand). Wine keeps its prefix (drive C: and registry) in the build
# folder, made here at configure time, and runs without a display.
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
#
# The program's output goes through files. The first program of a Wine session
# starts Wine's services, which keep that program's output open as long as the
# session lasts (the whole test run, as ./quilt test-windows keeps the server
# up): through a pipe, whoever reads it (CTest, test discovery) would wait for
# its end until the session ends.
#
# Now and then (a few launches in thousands, on a loaded machine) Wine gives up
# on a program before it starts: it exits non-zero within a few milliseconds,
# having printed nothing. Every program run here prints before it does any
# work (a test program names its filter first), so a failure with no output at
# all is taken for such a start, said on standard error, and the program is
# started once more, with Wine's own error messages on, so that a second such
# failure says why.
set(wine_run ${PROJECT_BINARY_DIR}/wine-run)
file(WRITE ${PROJECT_BINARY_DIR}/CMakeFiles/wine-run
"#!/bin/sh
# Runs a Windows program of this build under Wine, headless.
out=$(mktemp '${PROJECT_BINARY_DIR}/CMakeFiles/wine-run.out.XXXXXX') || exit 125
err=$(mktemp '${PROJECT_BINARY_DIR}/CMakeFiles/wine-run.err.XXXXXX') || exit 125
debug=-all
for attempt in 1 2; do
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX='${QUILT_WINEPREFIX}' WINEDEBUG=$debug \\
    WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe=d' '${QUILT_WINE}' \"$@\" >\"$out\" 2>\"$err\"
  status=$?
  if [ $status -eq 0 ] || [ -s \"$out\" ] || [ -s \"$err\" ] || [ $attempt -eq 2 ]; then break; fi
  echo \"wine-run: Wine exited with status $status before the program printed anything; starting it once more\" >&2
  debug=err+all
done
cat \"$out\"
cat \"$err\" >&2
rm -f \"$out\" \"$err\"
exit $status
")
file(COPY ${PROJECT_BINARY_DIR}/CMakeFiles/wine-run DESTINATION ${PROJECT_BINARY_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})

if(NOT EXISTS ${QUILT_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${QUILT_WINEPREFIX}")
  execute_process(COMMAND ${wine_run} wineboot --init
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # wineboot returns before the prefix is written out; the server's exit says it is.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${QUILT_WINEPREFIX}
    ${QUILT_WINESERVER} --wait)
  if(failed OR NOT EXISTS ${QUILT_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "Wine could not make its prefix ${QUILT_WINEPREFIX}:\n${output}")
  endif()
endif()
