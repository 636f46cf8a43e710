// One real main window for the whole suite, offscreen, in a fresh home folder, against an
// in-process sandbox. Run with TAVLO_FAVOURITES_EXPECT set, the program is instead a
// second start of the window in the home folder it inherits (a restart): it runs the
// Restart tests only, which compare the favourites list with that file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/exit_now.h"
#include "favourites_gui_fixture.h"
#include "sandbox_suite.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
std::string the_program;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  tavlo::test::the_program = argv[0];
  if (std::getenv(tavlo::test::EXPECT_VARIABLE)) {
    GTEST_FLAG_SET(filter, "Restart.*");
    const int rc = tavlo::test::run_tests_on_main_window(argc, argv, "tavlo-favourites-gui-restart");
    tavlo::exit_now(rc);
  }
  if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, "-Restart.*");

  tavlo::test::run_window_suite_on_sandbox(argc, argv, "tavlo-favourites-gui", {}, tavlo::test::the_sandbox);
}
