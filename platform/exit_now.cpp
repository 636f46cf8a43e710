#include "platform/exit_now.h"

#include <unistd.h>

#include <cstdio>

// Present only when LeakSanitizer is linked in.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace tavlo {

void exit_now(int code) {
  std::fflush(nullptr);
  if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0 && code == 0)
    code = 1;
  // _exit, not _Exit: ThreadSanitizer's hook on _exit turns the races it reported into the
  // exit code, so a sanitizer's verdict is not lost with the skipped exit handlers.
  ::_exit(code);
}

}  // namespace tavlo
