/*
 * Reads TAVLO_DEBUG once and, when it is set to anything but empty or "0", writes each line to
 * standard error with a prefix.
 */
#include "web/debug_log.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tavlo {

bool debug_log_enabled() {
  // The variable is read on the first call only, so later changes to the environment have no
  // effect.
  static const bool on = [] {
    const char* v = std::getenv("TAVLO_DEBUG");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

void debug_log(const std::string& line) {
  if (!debug_log_enabled()) return;
  const std::string out = "tavlo: " + line + "\n";
  (void)!::write(2, out.data(), out.size());
}

}  // namespace tavlo
