// The favourites page and the rooms it hands links to, on one window for the whole suite,
// offscreen, in a fresh home folder, against an in-process sandbox. Run with
// TAVLO_FAVOURITES_EXPECT set, the program is instead a second start of the page in the
// home folder it inherits (a restart): it runs the Restart tests only, which compare the
// favourites list with that file.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "favourites/blank_database.h"
#include "favourites_gui_fixture.h"
#include "gui_harness.h"
#include "platform/exit_now.h"
#include "platform/hosts.h"
#include "platform/paths.h"
#include "sandbox_suite.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
std::string the_program;
FavouritesRoom* the_room = nullptr;
std::string favourites_file;
}  // namespace tavlo::test

namespace {

// The page on the program's own files in this home folder, as a start makes them.
int run_on_the_page() {
  using namespace tavlo::test;
  tavlo::load_hosts();
  QDir().mkpath(QString::fromStdString(tavlo::data_folder()));
  favourites_file = tavlo::data_file(tavlo::FAVOURITES_FILE_NAME);
  tavlo::write_blank_favourites(favourites_file);
  RoomWindow window;
  FavouritesRoom room(window.shell(), tavlo::data_file(tavlo::SETTINGS_FILE_NAME), favourites_file);
  the_room = &room;
  window.show();
  const int rc = RUN_ALL_TESTS();
  window.take_down();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  tavlo::test::the_program = argv[0];
  if (std::getenv(tavlo::test::EXPECT_VARIABLE)) {
    GTEST_FLAG_SET(filter, "Restart.*");
    tavlo::exit_now(tavlo::test::run_gui_suite(argc, argv, "tavlo-favourites-gui-restart", run_on_the_page));
  }
  if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, "-Restart.*");
  tavlo::sandbox::Options opt;
  opt.playapi_page = true;  // 破解迅雷 goes to the play-API page
  tavlo::test::run_window_suite_on_sandbox(argc, argv, "tavlo-favourites-gui", opt, tavlo::test::the_sandbox,
                                           nullptr, run_on_the_page);
}
