# Builds each probe target and passes only when every one fails to compile for the reason
# the wall gives: the window-side header refuses the window-free library that included it.
foreach(target IN LISTS PROBES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND out "${err}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${target}: a window-free library included a window header and built")
  endif()
  if(NOT out MATCHES "a window-side header was included in a window-free library")
    message(FATAL_ERROR "${target} failed for another reason:\n${out}")
  endif()
  message(STATUS "${target}: refused as it should be")
endforeach()
