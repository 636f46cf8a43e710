// The program's main window for the whole suite, made as the program makes it.
#pragma once

#include <memory>

#include "app/main_window.h"
#include "app/startup.h"
#include "gui_harness.h"

namespace tavlo::test {

inline MainWindow*& main_window() {
  static MainWindow* window = nullptr;
  return window;
}

// Makes the application and the main window (with the start's files), runs every test,
// takes the window down.
inline int run_tests_on_main_window(int& argc, char** argv, const char* app_name) {
  return run_gui_suite(argc, argv, app_name, [] {
    auto window = std::make_unique<MainWindow>(prepare_program_files());
    main_window() = window.get();
    test_window() = window->widget();
    window->show();
    const int rc = RUN_ALL_TESTS();
    test_window() = nullptr;
    main_window() = nullptr;
    window.reset();
    return rc;
  });
}

}  // namespace tavlo::test
