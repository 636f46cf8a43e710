// One real main window for the whole suite, offscreen, in a fresh home folder, against an
// in-process sandbox. Run with TAVLO_FAVOURITES_EXPECT set, the program is instead a
// second start of the window in the home folder it inherits (a restart): it runs the
// Restart tests only, which compare the favourites list with that file.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "exit_now.h"
#include "favourites_gui_fixture.h"
#include "gui_harness.h"
#include "sandbox.h"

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

  const std::string home = tavlo::test::prepare_gui_environment("tavlo-favourites-gui");
  if (home.empty()) return 2;
  tavlo::sandbox::Options opt;
  opt.ports_from = 0;
  opt.state_dir = home + "/sandbox";
  tavlo::sandbox::Sandbox box(opt);
  std::string error;
  if (!box.start(&error)) {
    std::fprintf(stderr, "sandbox: %s\n", error.c_str());
    return 2;
  }
  tavlo::test::the_sandbox = &box;
  const std::string hosts = home + "/hosts.ini";
  if (!box.write_hosts(hosts)) return 2;
  ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);

  const int rc = tavlo::test::run_tests_on_main_window(argc, argv, "tavlo-favourites-gui-tests");
  box.stop();
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  // Workers are never joined; end like the program does.
  tavlo::exit_now(rc);
}
