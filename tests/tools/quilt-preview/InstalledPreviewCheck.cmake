# Run with cmake -P. Installs QUILT_BUILD_DIR into CHECK_DIR/prefix and runs the
# installed quilt-preview on the example, with nothing pointing it at the
# build tree: it must find the plug-in, the shader library and the
# declaration file that were installed with it.

include(${CMAKE_CURRENT_LIST_DIR}/../../support/InstallSteps.cmake)

set(prefix ${CHECK_DIR}/prefix)
file(REMOVE_RECURSE ${CHECK_DIR})
install_build_tree(${prefix})

set(preview ${prefix}/${INSTALL_BINDIR}/quilt-preview)
if(NOT EXISTS ${preview})
  message(FATAL_ERROR "quilt-preview is not installed at ${preview}")
endif()
run_step("installed quilt-preview"
  ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=QUILT_TILER_PLUGIN --unset=QUILT_SHADE_LIBRARY
    --unset=QUILT_SHADE_DECLARATION
  ${preview} --size 64x48 -o ${CHECK_DIR}/installed.png ${MESH} ${PTEX})
if(NOT EXISTS ${CHECK_DIR}/installed.png)
  message(FATAL_ERROR "the installed quilt-preview wrote no picture:\n${step_error}")
endif()
# It says which deliverables it used: the installed ones.
string(REGEX MATCH "plug-in ([^,]*), shader ([^ ]*) \\(([^)]*)\\)" used "${step_error}")
foreach(file ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  string(FIND "${file}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "the installed quilt-preview used ${file}, not a file under ${prefix}:\n${step_error}")
  endif()
endforeach()
if(NOT used)
  message(FATAL_ERROR "the installed quilt-preview did not say what it used:\n${step_error}")
endif()
file(REMOVE_RECURSE ${CHECK_DIR})
