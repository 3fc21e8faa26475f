# Writes the manual page zib(1) from the tool's help texts: cmake -DZIB=... -DOUT=... -P this
execute_process(COMMAND ${ZIB} help --man OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zib help --man failed: ${status}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
