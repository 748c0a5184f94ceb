# Checks the export and import tables of the Windows DLL.
#   cmake -DOBJDUMP=... -DDLL=... -P check_dll_tables.cmake
# The export table must hold exactly the six entry points, undecorated; the
# import table may name only DLLs that every Windows system has.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
message(STATUS "${dump}")

# Rows of the name table look like "\t[   0] TAV_Close", after the heading
# "[Ordinal/Name Pointer] Table" and up to the next empty line.
string(REPLACE ";" "," dump_lines "${dump}")
string(REPLACE "\n" ";" dump_lines "${dump_lines}")
set(exports "")
set(in_table FALSE)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "Ordinal/Name Pointer\\] Table")
    set(in_table TRUE)
  elseif(in_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] +(.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_table)
    set(in_table FALSE)
  endif()
endforeach()
list(SORT exports)
set(expected TAV_Close TAV_GetFileInfo TAV_GetInfo TAV_GetProperty TAV_OpenFile TAV_OpenStream)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "export table is [${exports}], expected [${expected}]")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed kernel32.dll user32.dll msvcrt.dll advapi32.dll)
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
  string(TOLOWER "${dll}" dll)
  list(FIND allowed "${dll}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the DLL depends on ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
