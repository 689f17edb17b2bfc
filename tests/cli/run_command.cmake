# Runs kavenor-cli and checks what it did:
#   -DCLI=<program> -DARGS=<words separated by |> -DEXPECT_RC=<status>
#   [-DEXPECT_STDOUT_FILE=<file with the exact standard output>]
#   [-DEXPECT_STDERR=<regular expression for the standard error>]
#   [-DEXPECT_STDERR_LINES=<its number of lines, 1 unless given>]
#   [-DUNCHANGED=<files separated by |> that must keep their bytes]
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" watched "${UNCHANGED}")
set(before "")
foreach(f IN LISTS watched)
  file(SHA256 "${f}" h)
  list(APPEND before "${h}")
endforeach()

execute_process(COMMAND "${CLI}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT_RC}\nstdout: ${out}\nstderr: ${err}")
endif()
if(DEFINED EXPECT_STDOUT_FILE)
  file(READ "${EXPECT_STDOUT_FILE}" expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "standard output differs\n--- got:\n${out}--- expected:\n${expected}")
  endif()
endif()
if(DEFINED EXPECT_STDERR)
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT DEFINED EXPECT_STDERR_LINES)
    set(EXPECT_STDERR_LINES 1)
  endif()
  if(NOT err MATCHES "${EXPECT_STDERR}" OR NOT count EQUAL EXPECT_STDERR_LINES)
    message(FATAL_ERROR "standard error is not the expected ${EXPECT_STDERR_LINES} line(s): ${err}")
  endif()
elseif(NOT err STREQUAL "")
  message(FATAL_ERROR "unexpected standard error: ${err}")
endif()

set(i 0)
foreach(f IN LISTS watched)
  file(SHA256 "${f}" h)
  list(GET before ${i} was)
  if(NOT h STREQUAL was)
    message(FATAL_ERROR "${f} was changed")
  endif()
  math(EXPR i "${i} + 1")
endforeach()
