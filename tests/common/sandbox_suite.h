// The main of a window suite against the substitute services: offscreen, in a fresh home
// folder, with every outside service served by an in-process sandbox on free ports that
// the hosts file points at.
#pragma once

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "gui_harness.h"
#include "platform/exit_now.h"
#include "sandbox/sandbox.h"

namespace tavlo::test {

// Runs `suite` (see run_gui_suite) and ends the process (workers are never joined; it ends
// like the program does). `box_out` and `home_out` let the suite's fixtures reach both.
[[noreturn]] inline void run_window_suite_on_sandbox(int& argc, char** argv, const char* name,
                                                     sandbox::Options opt,
                                                     sandbox::Sandbox*& box_out,
                                                     std::string* home_out,
                                                     const std::function<int()>& suite) {
  const std::string home = prepare_gui_environment(name);
  if (home.empty()) tavlo::exit_now(2);
  if (home_out) *home_out = home;
  opt.ports_from = 0;
  opt.state_dir = home + "/sandbox";
  sandbox::Sandbox box(opt);
  std::string error;
  if (!box.start(&error)) {
    std::fprintf(stderr, "sandbox: %s\n", error.c_str());
    tavlo::exit_now(2);
  }
  box_out = &box;
  const std::string hosts = home + "/hosts.ini";
  if (!box.write_hosts(hosts)) tavlo::exit_now(2);
  ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);

  const int rc = run_gui_suite(argc, argv, (std::string(name) + "-tests").c_str(), suite);
  box.stop();
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  tavlo::exit_now(rc);
}

}  // namespace tavlo::test
