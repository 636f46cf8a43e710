// The program speaks Chinese, including what Qt and the web engine draw themselves (the
// edit boxes' and the browsers' own menus, the pages' navigator.language).
#pragma once

#include "platform/qt/window_side.h"

namespace tavlo {

// Before the first browser page is made (the web engine takes its language once), with
// the application object in place.
void use_program_language();

}  // namespace tavlo
