# Compiles the help sources: cmake -DCHMCMD=... -DSOURCE=... -DWORK=... -DOUTPUT=... -P compile_help.cmake
# chmcmd writes beside its project file, so it compiles a copy of the sources.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK} PATTERN "*.cmake" EXCLUDE PATTERN "CMakeLists.txt" EXCLUDE)
execute_process(COMMAND ${CHMCMD} --no-html-scan Corvelane.hhp
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE log
  ERROR_VARIABLE log)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/Corvelane.chm OR log MATCHES "Error")
  message(FATAL_ERROR "chmcmd failed (${result}):\n${log}")
endif()
file(COPY_FILE ${WORK}/Corvelane.chm ${OUTPUT})
