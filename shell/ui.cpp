#include "shell/ui.h"

#include <cstdio>
#include <cstdlib>

#include "platform/qt/ui_call.h"

namespace tavlo {

Ui& ui() {
  // Workers never touch a widget: they hand their changes to the UI thread (ui_call).
  // Breaking that rule corrupts Qt's state in ways that show up far away, so it stops
  // the program where it happens, in every build.
  if (!on_ui_thread()) {
    std::fputs("tavlo: a control was reached off the UI thread\n", stderr);
    std::abort();
  }
  static Ui controls;
  return controls;
}

}  // namespace tavlo
