# Runs the demo host DEMO without arguments, as tools/demo.sh does: it streams
# its bundled 89-second recording through the engine, one line per second.
# It must exit with 0, write nothing to stderr, read the whole recording,
# finish the calibration and print the calibrated shares at the end.
execute_process(COMMAND ${DEMO} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "the demo exited with ${rc}:\n${err}")
endif()
foreach(expected
    "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv: 22490 samples \\(89 s\\), EXG6 left, EXG7 right\n"
    "\n 89 s  alpha [^\n]* calibrated 100%\n"
    "\ncalibration: alpha share 0\\.[0-9]+, beta share 0\\.[0-9]+\n$")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the demo's output lacks a line matching: ${expected}")
  endif()
endforeach()
