// The cloud room's pages on one window for the whole suite, offscreen, in a fresh home
// folder, with every outside service served by an in-process sandbox on free ports.
#include <gtest/gtest.h>

#include "cloud_gui_fixture.h"
#include "sandbox_suite.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
std::string home_folder;
CloudRoom* the_cloud = nullptr;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  tavlo::sandbox::Options opt;
  opt.vcode_every = 0;                    // the tests ask for codes when they want them
  opt.task_seconds = 3600;                // tasks finish when a test says so
  opt.login_failures_before_code = 1000;  // only the flagged account is asked for a code
  tavlo::test::run_window_suite_on_sandbox(argc, argv, "tavlo-cloud-gui", opt, tavlo::test::the_sandbox,
                                           &tavlo::test::home_folder, [] {
    using namespace tavlo::test;
    tavlo::load_hosts();
    RoomWindow window;
    CloudRoom room(window.shell(), home_folder + "/my.kzv");
    the_cloud = &room;
    window.show();
    const int rc = RUN_ALL_TESTS();
    window.take_down();
    return rc;
  });
}
