// The real window on a real X server with a window manager, driven by real input events
// (xdotool): what depends on the window manager, the pointer and the keyboard focus. The
// program starts its own Xvfb (on a display it picks) and openbox, and ends them however
// it ends: they are told to stop with it (parent-death signal) and stopped at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/exit_now.h"
#include "app_harness.h"
#include "test_server.h"
#include "x11_fixture.h"
#include "x_server.h"

namespace tavlo::test {
PageServer* page_server = nullptr;
SiteRecorder* site_recorder = nullptr;
}  // namespace tavlo::test

namespace {

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"}) {
    if (!on_path(program)) {
      std::fprintf(stderr, "x11 tests: %s is not installed (scripts/setup.sh installs it)\n", program);
      return 2;
    }
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const std::string home = tavlo::test::prepare_gui_environment("tavlo-x11-test");
  if (home.empty()) return 2;

  auto x = std::make_unique<tavlo::test::XServer>();
  if (!x->start(true)) {
    std::fprintf(stderr, "x11 tests: Xvfb with openbox did not start\n");
    return 2;
  }
  ::setenv("DISPLAY", x->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");

  int rc = 2;
  {
    tavlo::test::PageServer server;
    tavlo::test::SiteRecorder sites;
    tavlo::test::page_server = &server;
    tavlo::test::site_recorder = &sites;
    const std::string hosts = home + "/hosts.ini";
    {
      std::ofstream f(hosts);
      f << "[Hosts]\nmaker=" << server.host() << "\nlive_tv=" << server.host()
        << "\nplayapi=" << server.host() << "\n";
      for (int s = 1; s <= 5; ++s) f << "site" << s << "=" << sites.host() << "\n";
    }
    ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);
    rc = tavlo::test::run_tests_on_main_window(argc, argv, "tavlo-x11-tests");
  }
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  // Workers are never joined; end like the program does (the X server is ended first).
  x.reset();
  tavlo::exit_now(rc);
}
