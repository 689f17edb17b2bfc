# Runs kavenor-cli and matches what it printed and wrote:
#   -DCLI=<program> -DARGS=<words separated by |> -DEXPECT_RC=<status>
#   [-DSTDOUT_MATCHES=<regular expressions separated by @@>]
#   [-DSTDERR_MATCHES=<...>] [-DOUTPUT=<file> -DOUTPUT_MATCHES=<...>]
#   [-DUNCHANGED=<file that must keep its bytes>]
# Before matching, line ends are shown as <LF>, so that expressions can state
# them exactly. CMake drops the CR of a CR LF when it reads text, so the
# written file is also checked byte by byte: every line ends in CR LF, and it
# has no byte-order mark. Arguments and expressions cannot hold a ";" (CMake
# would split them); match it with "." instead.
string(REPLACE "|" ";" args "${ARGS}")
# [-DWRAPPER=<program and words separated by |>] runs the program through it:
# the progress checks put its standard error on a terminal that way.
string(REPLACE "|" ";" wrapper "${WRAPPER}")
if(DEFINED UNCHANGED)
  file(SHA256 "${UNCHANGED}" before)
endif()
if(DEFINED OUTPUT)
  file(REMOVE "${OUTPUT}")
endif()

execute_process(COMMAND ${wrapper} "${CLI}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT_RC}\nstdout: ${out}\nstderr: ${err}")
endif()

function(check what text expressions)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" "<LF>" text "${text}")
  # Split by hand: a CMake list would not split after an unbalanced "[".
  set(rest "${expressions}")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "@@" at)
    if(at EQUAL -1)
      set(e "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${at} e)
      math(EXPR at "${at} + 2")
      string(SUBSTRING "${rest}" ${at} -1 rest)
    endif()
    if(NOT text MATCHES "${e}")
      message(FATAL_ERROR "${what} does not match\n  ${e}\n--- ${what}:\n${text}")
    endif()
  endwhile()
endfunction()

if(DEFINED STDOUT_MATCHES)
  check("standard output" "${out}" "${STDOUT_MATCHES}")
endif()
if(DEFINED STDERR_MATCHES)
  check("standard error" "${err}" "${STDERR_MATCHES}")
endif()
if(DEFINED OUTPUT)
  if(NOT EXISTS "${OUTPUT}")
    message(FATAL_ERROR "${OUTPUT} was not written")
  endif()
  file(READ "${OUTPUT}" hex HEX)
  string(REGEX REPLACE "(..)" "\\1," bytes "${hex}")
  string(REGEX MATCHALL "0a," lf "${bytes}")
  string(REGEX MATCHALL "0d," cr "${bytes}")
  string(REGEX MATCHALL "0d,0a," crlf "${bytes}")
  list(LENGTH lf lf)
  list(LENGTH cr cr)
  list(LENGTH crlf crlf)
  if(NOT lf EQUAL crlf OR NOT cr EQUAL crlf)
    message(FATAL_ERROR "${OUTPUT}: ${lf} LF and ${cr} CR bytes, but ${crlf} CR LF pairs")
  endif()
  if(bytes MATCHES "^ef,bb,bf,")
    message(FATAL_ERROR "${OUTPUT} starts with a byte-order mark")
  endif()
  file(READ "${OUTPUT}" written)
  check("${OUTPUT}" "${written}" "${OUTPUT_MATCHES}")
endif()
if(DEFINED UNCHANGED)
  file(SHA256 "${UNCHANGED}" after)
  if(NOT after STREQUAL before)
    message(FATAL_ERROR "${UNCHANGED} was changed")
  endif()
endif()
