# SPDX-License-Identifier: MIT
# Runs the test build of the program under Wine without a WebView2 Runtime: the dialog must
# show (and be pressed away), then the program ends with status 101 and one line of its own.
execute_process(COMMAND ${WINE_RUN} --prefix ${PREFIX} ${PROGRAM}
                RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output TIMEOUT 90)
message(STATUS "status ${status}\n${errors}")
if(NOT status EQUAL 101)
  message(FATAL_ERROR "expected exit status 101, got ${status}")
endif()
if(NOT errors MATCHES "dialog:كاسبيلو\\|[^\n]*WebView2[^\n]*<error icon>")
  message(FATAL_ERROR "the missing-runtime dialog was not shown as expected")
endif()
string(REGEX REPLACE "dialog:[^\n]*\n" "" own "${errors}")
string(REGEX MATCHALL "[^\n]+" lines "${own}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT own MATCHES "WebView2 Runtime")
  message(FATAL_ERROR "expected one line naming the missing runtime on standard error, got:\n${own}")
endif()
