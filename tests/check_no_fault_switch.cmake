# Checks that the failure switch of the tests (c_win32/FAULT.h, every name of
# it beginning with "FaultSwitch") is absent from the shipped driver library:
# nm lists none of its symbols, and no byte string of the file holds the name
# (export tables included). The same checks find it in the test library, so
# that they are seen to work.
# Usage: cmake -DSHIPPED=<library> -DTEST_LIBRARY=<library> -DNM=<nm> -P check_no_fault_switch.cmake

# The count of nm's symbol lines and of the file's strings naming the switch.
function(switch_names library out_symbols out_strings)
  execute_process(COMMAND ${NM} ${library} OUTPUT_VARIABLE dump ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${library} failed: ${err}")
  endif()
  string(REGEX MATCHALL "FaultSwitch[A-Za-z_0-9]*" symbols "${dump}")
  list(LENGTH symbols symbol_count)
  file(STRINGS ${library} strings REGEX "FaultSwitch")
  list(LENGTH strings string_count)
  set(${out_symbols} ${symbol_count} PARENT_SCOPE)
  set(${out_strings} ${string_count} PARENT_SCOPE)
endfunction()

switch_names(${SHIPPED} shipped_symbols shipped_strings)
switch_names(${TEST_LIBRARY} test_symbols test_strings)
if(test_symbols EQUAL 0 OR test_strings EQUAL 0)
  message(FATAL_ERROR "the test library ${TEST_LIBRARY} shows no failure switch: the check cannot see it")
endif()
if(NOT shipped_symbols EQUAL 0 OR NOT shipped_strings EQUAL 0)
  message(FATAL_ERROR "the shipped library ${SHIPPED} holds the failure switch: "
                      "${shipped_symbols} symbols, ${shipped_strings} strings")
endif()
message(STATUS "${SHIPPED}: no failure switch (the test library: ${test_symbols} symbols, ${test_strings} strings)")
