# Configures the project once per probe (tests/house/CMakeLists.txt) and passes only when
# each configuration, or the probe's build, is refused for the reason its wall gives.
set(probes
  "undeclared_room|includes cloud/page/offline_submission.h, but house_probe does not link tavlo_cloud"
  "window_free_includes_window|includes shell/notice_panel.h, but house_probe does not link tavlo_shell"
  "window_free_links_window|house_probe is window-free but links tavlo_shell"
  "window_header_compiled|a window-side header was included in a window-free library")
foreach(entry IN LISTS probes)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 probe)
  list(GET parts 1 reason)
  set(dir ${WORK_DIR}/${probe})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G ${GENERATOR}
                          -DTAVLO_HOUSE_PROBE=${probe} -DTAVLO_BENCH=OFF
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 AND probe STREQUAL "window_header_compiled")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target house_probe
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  string(APPEND out "${err}")
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${probe}: went through the wall")
  endif()
  string(FIND "${flat}" "${reason}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${probe}: refused for another reason:\n${out}")
  endif()
  file(REMOVE_RECURSE ${dir})
  message(STATUS "${probe}: refused as it should be")
endforeach()
