# Runs tavinfo once and checks what it did.  Lists use "^^" as separator.
#   TOOL        the tavinfo binary          EMULATOR  runs it (cross builds)
#   WORKDIR     working directory           ARGS      its arguments
#   EXIT        allowed exit statuses       LINES     expected stdout lines
#   STDOUT      regexes stdout must match   NOT_STDOUT regexes it must not
#   STDERR      regexes stderr must match   GOLDEN    file stdout must equal
#   WRITE       "name^^text": a file to write into WORKDIR first
foreach(var ARGS EXIT STDOUT NOT_STDOUT STDERR WRITE EMULATOR)
  string(REPLACE "^^" ";" ${var} "${${var}}")
endforeach()

if(WRITE)
  list(GET WRITE 0 write_name)
  list(GET WRITE 1 write_text)
  file(WRITE "${WORKDIR}/${write_name}" "${write_text}")
endif()

execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGS}
                WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
set(failures "")

if(NOT EXIT)
  set(EXIT 0)
endif()
list(FIND EXIT "${status}" found)
if(found EQUAL -1)
  string(APPEND failures "exit status ${status}, expected one of ${EXIT}\n")
endif()
foreach(re IN LISTS STDOUT)
  if(NOT out MATCHES "${re}")
    string(APPEND failures "stdout does not match: ${re}\n")
  endif()
endforeach()
foreach(re IN LISTS NOT_STDOUT)
  if(out MATCHES "${re}")
    string(APPEND failures "stdout matches what it must not: ${re}\n")
  endif()
endforeach()
foreach(re IN LISTS STDERR)
  if(NOT err MATCHES "${re}")
    string(APPEND failures "stderr does not match: ${re}\n")
  endif()
endforeach()
if(DEFINED LINES)
  string(REGEX MATCHALL "\n" newlines "${out}")
  list(LENGTH newlines count)
  if(NOT count EQUAL LINES)
    string(APPEND failures "${count} lines on stdout, expected ${LINES}\n")
  endif()
endif()
if(GOLDEN)
  file(READ "${GOLDEN}" expected)
  if(NOT out STREQUAL expected)
    string(APPEND failures "stdout differs from ${GOLDEN}\n--- expected\n${expected}--- got\n${out}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "tavinfo ${ARGS}\n${failures}--- stdout\n${out}--- stderr\n${err}")
endif()
