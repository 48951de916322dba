# Run with cmake -P. Installs QUILT_BUILD_DIR into CHECK_DIR/prefix, checks the
# package layout, configures and builds the consumer project against it (on
# the shared and on the static library) and runs it, builds it again with
# pkg-config's flags, then runs the installed ptxinfo, quilt-atlas and
# quilt-layout and imports the installed Python module.

include(${CMAKE_CURRENT_LIST_DIR}/../support/InstallSteps.cmake)

set(prefix ${CHECK_DIR}/prefix)
set(consumer_build ${CHECK_DIR}/consumer-build)
file(REMOVE_RECURSE ${CHECK_DIR})
install_build_tree(${prefix})

# Headers in one folder, the libraries, the CMake and pkg-config packages,
# and the tool: VARIABLE, what it is, and the files that may be it.
function(find_installed variable what)
  file(GLOB_RECURSE found ${ARGN})
  if(NOT found)
    message(FATAL_ERROR "no ${what} under ${prefix}")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
find_installed(headers "Ptexture.h" ${prefix}/Ptexture.h)
find_installed(package_files "Ptex CMake package" ${prefix}/ptex-config.cmake ${prefix}/PtexConfig.cmake)
find_installed(libraries "libPtex.so" ${prefix}/libPtex.so)
find_installed(static_libraries "libPtex.a" ${prefix}/libPtex.a)
find_installed(pkg_config_files "ptex.pc" ${prefix}/ptex.pc)
list(GET headers 0 header)
get_filename_component(include_dir ${header} DIRECTORY)
foreach(companion PtexHalf.h PtexUtils.h PtexInt.h PtexVersion.h PtexExports.h PtexPlatform.h)
  if(NOT EXISTS ${include_dir}/${companion})
    message(FATAL_ERROR "${companion} is not installed beside Ptexture.h in ${include_dir}")
  endif()
endforeach()

set(consumer_args -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(GENERATOR)
  list(APPEND consumer_args -G ${GENERATOR})
endif()
if(BUILD_CONFIG)
  list(APPEND consumer_args -DCMAKE_BUILD_TYPE=${BUILD_CONFIG})
endif()
if(SANITIZE)
  list(APPEND consumer_args "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}"
                            "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
endif()
run_step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${consumer_build} ${consumer_args})
run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build} ${config_args})

if(NOT EXISTS ${ORACLE_FILE})
  message(FATAL_ERROR "conformance file missing: ${ORACLE_FILE}")
endif()
foreach(program ptex-consumer ptex-consumer-static)
  find_program(consumer_${program} ${program} PATHS ${consumer_build} ${consumer_build}/${BUILD_CONFIG}
    NO_DEFAULT_PATH)
  if(NOT consumer_${program})
    message(FATAL_ERROR "${program} was not built in ${consumer_build}")
  endif()
  run_step("running ${program}" ${consumer_${program}} ${CHECK_DIR}/${program}.ptx ${ORACLE_FILE})
  message(STATUS "${step_output}")
endforeach()
# The static one carries the library inside: it must not need libPtex.so.
run_step("listing what ptex-consumer-static loads" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  ldd ${consumer_ptex-consumer-static})
if(step_output MATCHES "libPtex")
  message(FATAL_ERROR "ptex-consumer-static loads a Ptex library:\n${step_output}")
endif()

# pkg-config, as a Makefile would ask it: `pkg-config --cflags --libs ptex`.
find_program(pkg_config pkg-config)
if(NOT pkg_config)
  message(FATAL_ERROR "pkg-config is not installed")
endif()
set(ENV{PKG_CONFIG_PATH} "")
get_filename_component(pc_dir ${pkg_config_files} DIRECTORY)
run_step("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
  ${pkg_config} --cflags --libs ptex)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
get_filename_component(lib_dir ${libraries} DIRECTORY)
set(pc_program ${CHECK_DIR}/ptex-consumer-pkg-config)
set(sanitize_flags)
if(SANITIZE)
  set(sanitize_flags -fsanitize=${SANITIZE})
endif()
run_step("building with pkg-config's flags" ${CXX_COMPILER} -std=c++17 ${sanitize_flags}
  ${CONSUMER_SOURCE_DIR}/PtexConsumer.cpp ${pc_flags} -Wl,-rpath,${lib_dir} -o ${pc_program})
run_step("running the pkg-config build" ${pc_program} ${CHECK_DIR}/pkg-config.ptx ${ORACLE_FILE})

# The installed tool finds the installed library by itself.
set(ptxinfo ${prefix}/${INSTALL_BINDIR}/ptxinfo)
if(EXISTS ${ptxinfo})
  run_step("installed ptxinfo" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ptxinfo} ${CHECK_DIR}/ptex-consumer.ptx)
  if(NOT step_output MATCHES "numFaces: 2")
    message(FATAL_ERROR "installed ptxinfo printed:\n${step_output}")
  endif()
else()
  message(FATAL_ERROR "ptxinfo is not installed at ${ptxinfo}")
endif()

# The other installed tools find the library and the plug-in beside them.
run_step("installed quilt-atlas" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  ${prefix}/${INSTALL_BINDIR}/quilt-atlas -q ${CHECK_DIR}/ptex-consumer.ptx -o ${CHECK_DIR}/atlas.png)
if(EXISTS ${prefix}/${INSTALL_BINDIR}/quilt-layout)
  file(WRITE ${CHECK_DIR}/quad.obj "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n")
  run_step("installed quilt-layout" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=QUILT_TILER_PLUGIN
    ${prefix}/${INSTALL_BINDIR}/quilt-layout -q ${CHECK_DIR}/quad.obj -)
  if(NOT step_output MATCHES "vt 0.0500000007 0.0500000007")
    message(FATAL_ERROR "installed quilt-layout printed:\n${step_output}")
  endif()
endif()

# The Python module, from where Debian's Python looks under a prefix.
if(PYTHON_EXECUTABLE)
  run_step("importing the installed Python module" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    PYTHONPATH=${prefix}/${PYTHON_INSTALL_DIR} ${PYTHON_EXECUTABLE} -c
    "import quilt\nprint(quilt.__file__, quilt.open('${CHECK_DIR}/ptex-consumer.ptx').num_faces)")
  if(NOT step_output MATCHES "${prefix}/${PYTHON_INSTALL_DIR}/quilt.* 2")
    message(FATAL_ERROR "the installed Python module printed:\n${step_output}")
  endif()
endif()
