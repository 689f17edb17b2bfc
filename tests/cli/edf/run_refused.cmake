# Runs kavenor-cli on input it must refuse and checks that it wrote nothing:
#   -DCLI=<program> -DARGS=<words separated by |> -DEXPECT_RC=<status>
#   -DSTDERR_MATCHES=<regular expression> -DABSENT=<file that must not appear>
string(REPLACE "|" ";" args "${ARGS}")
file(REMOVE "${ABSENT}")
execute_process(COMMAND "${CLI}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT_RC}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${STDERR_MATCHES}")
  message(FATAL_ERROR "stderr does not match\n  ${STDERR_MATCHES}\n--- stderr:\n${err}")
endif()
if(EXISTS "${ABSENT}")
  message(FATAL_ERROR "${ABSENT} was written")
endif()
