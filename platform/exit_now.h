// Ends the process at once, for programs whose workers are never joined: no static object
// is destroyed under a worker that still runs.
#pragma once

namespace tavlo {

// Flushes the standard streams and ends with `code`. In a leak-checking build the leak
// check runs first, and a leak turns a 0 into 1.
[[noreturn]] void exit_now(int code);

}  // namespace tavlo
