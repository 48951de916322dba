# Steps of the install checks (scripts run with cmake -P).

# Runs a command; stops with its output and error text when it fails, and
# otherwise leaves them in step_output and step_error.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
  set(step_error "${err}" PARENT_SCOPE)
endfunction()

# The --config arguments for the configuration being checked.
set(config_args)
if(BUILD_CONFIG)
  set(config_args --config ${BUILD_CONFIG})
endif()

# Installs QUILT_BUILD_DIR into `prefix`.
function(install_build_tree prefix)
  run_step("cmake --install" ${CMAKE_COMMAND} --install ${QUILT_BUILD_DIR} --prefix ${prefix} ${config_args})
endfunction()
