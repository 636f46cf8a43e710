// Finding the old program, ending it, and starting the new one. Only processes of the user
// running the updater are ever found or ended. No Qt here.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tavlo {

// The grace a program gets to end after it was asked to (SIGTERM) before it is forced
// (SIGKILL).
inline constexpr int END_GRACE_MS = 2000;

// A process of this user, on this machine, owning a top-level window whose title is exactly
// `title` (UTF-8), through the X11 window manager's client list (the root window's children
// when there is none); 0 when there is no display or no such window.
pid_t find_window_process(std::string_view title);
// The first process (lowest id) of this user, not this one, whose executable file name is
// `name` (UTF-8) without regard to ASCII case; a script counts under its own name. 0 when
// none.
pid_t find_process_by_name(std::string_view name);
// Whether `pid` is a process of this user whose executable file name is `name`.
bool process_has_name(pid_t pid, std::string_view name);

enum class EndResult {
  kNotFound,  // no such process of this user
  kEnded,     // it ended when asked (SIGTERM)
  kKilled,    // it was still there after the grace and was forced (SIGKILL)
  kFailed,    // it could not be signalled, or outlived even SIGKILL's wait
};

// Asks `pid` to end, and forces it after `grace_ms`; only a process of this user.
EndResult end_process(pid_t pid, int grace_ms = END_GRACE_MS);

// The old program: by window title, failing that by executable name. `found` (when given)
// receives the process found, 0 for none.
EndResult end_old_program(std::string_view installed_exe, pid_t* found = nullptr,
                          int grace_ms = END_GRACE_MS);

// Starts the program at `path` (UTF-8) with no arguments in a session of its own, without
// waiting for it. False (with the reason in `why`) when it could not be started.
bool start_detached(const std::string& path, std::string* why = nullptr);

}  // namespace tavlo
