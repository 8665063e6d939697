# SPDX-License-Identifier: MIT
# Each manual page, English and translated, formats without a warning of any kind (groff
# -ww), shows no font escape as text (a backslash, or the R and P of a \fR...\fP pair whose
# backslashes were lost) and has a NAME section that whatis reads.
#   cmake -DPAGES=docs/man -P CheckManPages.cmake
file(GLOB pages ${PAGES}/*.1 ${PAGES}/*/*.1)
foreach(page ${pages})
  execute_process(COMMAND man --warnings=w -E UTF-8 -l ${page} RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page} does not format cleanly:\n${warnings}")
  endif()
  execute_process(COMMAND man -E UTF-8 -l ${page} OUTPUT_VARIABLE shown ERROR_QUIET)
  string(REGEX MATCH "[^\n]*(\\\\|[A-Za-z]R[,.;:)]P)[^\n]*" stray "${shown}")
  if(stray)
    message(FATAL_ERROR "${page} shows a font escape as text: ${stray}")
  endif()
  execute_process(COMMAND lexgrog ${page} RESULT_VARIABLE status OUTPUT_VARIABLE whatis)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${page} has no NAME line that lexgrog reads: ${whatis}")
  endif()
endforeach()
