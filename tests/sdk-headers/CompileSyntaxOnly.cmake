# cmake -DSETTINGS=file.cmake -P CompileSyntaxOnly.cmake
#
# Compiles each of SOURCES syntax only, as C++17 with warnings as errors,
# against INCLUDES (and the Ptex headers in SYSTEM_INCLUDES, less the
# compiler's own folders in IMPLICIT), and fails naming every source that
# does not compile. No include folder may lie in FORBIDDEN.
include(${SETTINGS})
if(IMPLICIT)
  list(REMOVE_ITEM SYSTEM_INCLUDES ${IMPLICIT})
endif()

set(flags -std=c++17 -fsyntax-only -Wall -Wextra -Werror)
foreach(dir ${INCLUDES})
  list(APPEND flags -I${dir})
endforeach()
foreach(dir ${SYSTEM_INCLUDES})
  list(APPEND flags -isystem ${dir})
endforeach()
foreach(definition ${DEFINITIONS})
  list(APPEND flags -D${definition})
endforeach()
foreach(dir ${INCLUDES} ${SYSTEM_INCLUDES})
  string(FIND "${dir}/" "${FORBIDDEN}/" at)
  if(at EQUAL 0)
    message(FATAL_ERROR "include folder ${dir} lies in ${FORBIDDEN}")
  endif()
endforeach()

set(failed "")
foreach(source ${SOURCES})
  execute_process(COMMAND ${COMPILER} ${flags} ${source}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result)
    list(APPEND failed ${source})
    message("${source}:\n${output}")
  endif()
endforeach()
list(LENGTH SOURCES total)
if(failed)
  list(LENGTH failed count)
  string(REPLACE ";" "\n  " names "${failed}")
  message(FATAL_ERROR "${count} of ${total} sources do not compile:\n  ${names}")
endif()
message("${total} sources compile")
