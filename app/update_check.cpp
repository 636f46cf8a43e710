// The update check of the window.
#include "handlers.h"

namespace tavlo {

void update_timer_tick() {}

}  // namespace tavlo
