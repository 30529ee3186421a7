# Runs the demo host DEMO on the three recordings of DATA (examples/data): without
# options, as tools/demo.sh does (the 89-second OpenBCI recording, 250 Hz, EXG6 and
# EXG7), and on the two PhysioNet runs (160 Hz, O1 and O2). Each run must exit with
# 0, write nothing to stderr, read the whole recording (one line per second up to
# its last), finish the calibration and print the calibrated shares at the end.
# The eyes-closed run must calibrate to a larger alpha share than the eyes-open one.
# Then usage mistakes must end with status 2 and one message naming the mistake.

# run(<name> <expected header> <last second> <args>...): sets <name>_alpha.
function(run name header last)
  execute_process(COMMAND ${DEMO} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}")
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "the demo ${ARGN} exited with ${rc}:\n${err}")
  endif()
  foreach(expected
      "${header}\n"
      "\n ?${last} s  alpha [^\n]* calibrated 100%\n"
      "\ncalibration: alpha share (0\\.[0-9]+), beta share 0\\.[0-9]+\n$")
    if(NOT out MATCHES "${expected}")
      message(FATAL_ERROR "the output of the demo ${ARGN} lacks a line matching: ${expected}")
    endif()
  endforeach()
  set(${name}_alpha ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

run(openbci "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv: 22490 samples \\(89 s\\), EXG6 left, EXG7 right" 89)
run(eyes_open "S001R01.csv: 9760 samples \\(61 s\\), O1 left, O2 right" 61
    --fs 160 --left O1 --right O2 ${DATA}/S001R01.csv)
run(eyes_closed "S001R02_repaired60s.csv: 9600 samples \\(60 s\\), O1 left, O2 right" 60
    --fs=160 --left=O1 --right=O2 ${DATA}/S001R02_repaired60s.csv)
if(NOT eyes_closed_alpha GREATER eyes_open_alpha)
  message(FATAL_ERROR "eyes closed calibrated to alpha share ${eyes_closed_alpha}, eyes open to ${eyes_open_alpha}")
endif()

# Usage mistakes: "<arguments separated by !>|<pattern of the message>".
set(mistakes
    "--colour|unknown option --colour"
    "--fs!160!--left!O1!--right!P9!${DATA}/S001R01.csv|has no channel P9 \\(its channels: Fp1,Fp2,T7,T8,Cz,O1,Oz,O2\\)"
    "${DATA}/S001R01.csv|has no channel EXG6"
    "--left!O1!--right!O2!${DATA}/S001R01.csv|steps by 0.00625 s \\(160 Hz\\), not 1/250 s. pass --fs 160"
    "--fs!250.5|--fs takes a whole number of Hz")
foreach(mistake IN LISTS mistakes)
  string(FIND "${mistake}" "|" bar)
  string(SUBSTRING "${mistake}" 0 ${bar} arguments)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${mistake}" ${bar} -1 pattern)
  string(REPLACE "!" ";" arguments "${arguments}")
  execute_process(COMMAND ${DEMO} ${arguments} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^quelvan_demo: [^\n]*${pattern}" OR NOT out STREQUAL "")
    message(FATAL_ERROR "the demo ${arguments} exited with ${rc} (expected 2 and a message matching ${pattern}):\n${err}")
  endif()
endforeach()
