# The search page on a window of its room (offscreen) against an in-process sandbox: the
# room, the shell and the rooms it hands results to. One window serves the whole suite, so
# the suite runs as one test.
if(TARGET tavlo_search AND TARGET tavlo_sandbox)
  add_executable(search_gui_tests search_gui_main.cpp search_gui_test.cpp search_cloud_gui_test.cpp
    search_marks_gui_test.cpp)
  target_include_directories(search_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/common
    ${CMAKE_SOURCE_DIR}/tests/cloud)
  target_link_libraries(search_gui_tests PRIVATE tavlo_common tavlo_search tavlo_sandbox
    GTest::gtest Qt6::Test)
  # The window's list is checked against what tavlo-cli prints for the same pages.
  target_compile_definitions(search_gui_tests PRIVATE TAVLO_CLI_PATH="$<TARGET_FILE:tavlo-cli>")
  add_dependencies(search_gui_tests tavlo-cli)
  add_test(NAME search_gui_tests COMMAND search_gui_tests)
  set_tests_properties(search_gui_tests PROPERTIES ENVIRONMENT "${TAVLO_GUI_TEST_ENV}"
    TIMEOUT 600)
endif()
