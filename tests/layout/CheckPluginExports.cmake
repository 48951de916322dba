# cmake -DNM=nm -DLIBRARY=libquiltTiler.so -DDEVKIT=recent|older -P CheckPluginExports.cmake
#
# The plug-in exports its three plain names and, built against a recent
# devkit (whose MFnPlugin.h declares them), the two C++ entry points; nothing
# else.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
set(found "")
foreach(line ${names})
  string(STRIP "${line}" name)
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected MApiVersion initializePlugin uninitializePlugin)
set(functions initializePlugin uninitializePlugin)
if(DEVKIT STREQUAL "recent")
  # initializePlugin(MObject) and uninitializePlugin(MObject), mangled.
  list(APPEND functions _Z16initializePlugin7MObject _Z18uninitializePlugin7MObject)
  list(APPEND expected _Z16initializePlugin7MObject _Z18uninitializePlugin7MObject)
elseif(NOT DEVKIT STREQUAL "older")
  message(FATAL_ERROR "DEVKIT must be recent or older, not '${DEVKIT}'")
endif()
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${found}], expected exactly [${expected}]:\n${symbols}")
endif()
# MApiVersion is read-only data, the entry points are code.
if(NOT symbols MATCHES " [Rr] MApiVersion\n")
  message(FATAL_ERROR "MApiVersion is not read-only data:\n${symbols}")
endif()
foreach(function ${functions})
  if(NOT symbols MATCHES " T ${function}\n")
    message(FATAL_ERROR "${function} is not code:\n${symbols}")
  endif()
endforeach()
