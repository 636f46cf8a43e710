// One real main window for the whole suite, offscreen, in a fresh home folder, with every
// outside service served by an in-process sandbox on free ports.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "exit_now.h"
#include "cloud_gui_fixture.h"
#include "gui_harness.h"
#include "sandbox.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
std::string home_folder;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  const std::string home = tavlo::test::prepare_gui_environment("tavlo-cloud-gui");
  if (home.empty()) return 2;
  tavlo::test::home_folder = home;

  tavlo::sandbox::Options opt;
  opt.ports_from = 0;
  opt.state_dir = home + "/sandbox";
  opt.vcode_every = 0;               // the tests ask for codes when they want them
  opt.task_seconds = 3600;           // tasks finish when a test says so
  opt.login_failures_before_code = 1000;  // only the flagged account is asked for a code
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

  const int rc = tavlo::test::run_tests_on_main_window(argc, argv, "tavlo-cloud-gui-tests");
  box.stop();
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  // Workers are never joined; end like the program does.
  tavlo::exit_now(rc);
}
