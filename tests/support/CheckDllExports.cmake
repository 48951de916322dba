# cmake -DOBJDUMP=objdump -DLIBRARY=x.dll -DEXPECTED=a,b [-DCODE=a] [-DDATA=b]
#       -P CheckDllExports.cmake
#
# A Windows DLL exports exactly the names EXPECTED, as `objdump -p` reads its
# export table; those in CODE lie in an executable section, those in DATA in
# a read-only data section. The lists are separated by commas.
foreach(list EXPECTED CODE DATA)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE sections RESULT_VARIABLE failed_h)
if(failed OR failed_h)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()

# The export address table, "[   i] +base[   n] RVA Export RVA", then the
# name table, "[   i] name" with i the entry's place in the address table.
string(REGEX MATCH "Export Address Table -- Ordinal Base[^\n]*\n(.*)\n\\[Ordinal/Name Pointer\\] Table\n(.*)" tables "${table}")
set(addresses "${CMAKE_MATCH_1}")
set(names_part "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n[ \t]*\n.*" "" names_part "${names_part}")  # up to the first empty line
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +[0-9a-f]+ Export RVA" address_lines "${addresses}")
foreach(line ${address_lines})
  string(REGEX MATCH "^\\[ *([0-9]+)\\] \\+base\\[ *[0-9]+\\] +([0-9a-f]+)" _ "${line}")
  set(rva_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(found "")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" name_lines "${names_part}")
foreach(line ${name_lines})
  string(REGEX MATCH "^\\[ *([0-9]+)\\] (.+)$" _ "${line}")
  string(STRIP "${CMAKE_MATCH_2}" name)
  list(APPEND found ${name})
  set(address_of_${name} ${rva_${CMAKE_MATCH_1}})
endforeach()

list(SORT found)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${found}], expected exactly [${expected}]:\n${table}")
endif()

# Sections as relative addresses: "Idx Name Size VMA LMA Offset Align", then
# their flags on the next line.
string(REGEX MATCH "ImageBase[ \t]+([0-9a-f]+)" _ "${table}")
math(EXPR image_base "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
string(REGEX MATCHALL " *[0-9]+ [^ \n]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[^\n]+\n[^\n]+" section_entries "${sections}")

# The flags of the section an export's address lies in.
function(section_flags name out)
  math(EXPR address "0x${address_of_${name}}" OUTPUT_FORMAT DECIMAL)
  foreach(entry ${section_entries})
    string(REGEX MATCH "^ *[0-9]+ ([^ ]+) +([0-9a-f]+) +([0-9a-f]+)[^\n]*\n(.*)$" _ "${entry}")
    math(EXPR start "0x${CMAKE_MATCH_3} - ${image_base}" OUTPUT_FORMAT DECIMAL)
    math(EXPR end "${start} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
    if(address GREATER_EQUAL start AND address LESS end)
      set(${out} "${CMAKE_MATCH_4}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${name} lies in no section of ${LIBRARY}:\n${sections}")
endfunction()

foreach(name ${CODE})
  section_flags(${name} flags)
  if(NOT flags MATCHES "CODE")
    message(FATAL_ERROR "${name} is not code (section flags: ${flags})")
  endif()
endforeach()
foreach(name ${DATA})
  section_flags(${name} flags)
  if(flags MATCHES "CODE" OR NOT flags MATCHES "READONLY")
    message(FATAL_ERROR "${name} is not read-only data (section flags: ${flags})")
  endif()
endforeach()
