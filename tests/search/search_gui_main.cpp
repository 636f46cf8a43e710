// One real main window for the whole suite, offscreen, in a fresh home folder, with every
// outside service (the five search sites among them) served by an in-process sandbox on
// free ports.
#include <gtest/gtest.h>

#include "sandbox_suite.h"
#include "search_gui_fixture.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  tavlo::test::run_window_suite_on_sandbox(argc, argv, "tavlo-search-gui", {}, tavlo::test::the_sandbox);
}
