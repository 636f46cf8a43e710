#include "exit_now.h"

#include <cstdio>
#include <cstdlib>

// Present only when LeakSanitizer is linked in.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace tavlo {

void exit_now(int code) {
  std::fflush(nullptr);
  if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0 && code == 0)
    code = 1;
  std::_Exit(code);
}

}  // namespace tavlo
