// The search page and the rooms it hands results to, on one window for the whole suite,
// offscreen, in a fresh home folder, with every outside service (the five search sites
// among them) served by an in-process sandbox on free ports.
#include <gtest/gtest.h>

#include <QDir>

#include "favourites/blank_database.h"
#include "platform/hosts.h"
#include "sandbox_suite.h"
#include "search_gui_fixture.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
std::string home_folder;
SearchRoom* the_room = nullptr;
CloudRoom* the_cloud = nullptr;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  tavlo::sandbox::Options opt;
  opt.vcode_every = 0;                    // the tests ask for codes when they want them
  opt.task_seconds = 3600;                // tasks finish when a test says so
  opt.playapi_page = true;                // 破解迅雷 goes to the play-API page
  tavlo::test::run_window_suite_on_sandbox(argc, argv, "tavlo-search-gui", opt, tavlo::test::the_sandbox,
                                           &tavlo::test::home_folder, [] {
    using namespace tavlo::test;
    tavlo::load_hosts();
    QDir().mkpath(QString::fromStdString(tavlo::data_folder()));
    tavlo::write_blank_favourites(favourites_file());
    RoomWindow window;
    SearchRoom room(window.shell(), home_folder);
    the_room = &room;
    the_cloud = &room.cloud;
    window.show();
    const int rc = RUN_ALL_TESTS();
    window.take_down();
    return rc;
  });
}
