// Putting a downloaded version in use, and the road back when it cannot be: the old
// program is never left gone. Paths are UTF-8. No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

struct InstallOutcome {
  bool in_place = true;      // the new version stood where it is started from
  bool started_new = false;  // the new version was started
  bool started_old = false;  // the old program was started again instead
  std::string why;           // what failed, for the log ("" when the new one started)
};

// The old program at `program` (its executable name `name`) is started again when no
// process of that name runs any more. False, with the reason, when it was not started.
bool restart_old_program(const std::string& program, std::string_view name, std::string* why);

// A new version written beside the updater under its own name: it is started; when it
// cannot be, the old program at `old_program` is started again when it no longer runs.
InstallOutcome start_new_version(const std::string& new_program, const std::string& old_program,
                                 std::string_view old_name);

// The backup of `program` kept while its replacement is tried.
std::string backup_path(const std::string& program);

// A new version of the installed program itself, downloaded whole into `staged` beside it:
// the old file is kept as backup_path(program) (a second name for it, so `program` is never
// missing), the new file takes its place in one rename and is started; the backup goes once
// it has started. When it cannot be put in place or started, the old file is back at
// `program` and started again (when it no longer runs), and `staged` is gone.
InstallOutcome replace_and_start(const std::string& program, const std::string& staged,
                                 std::string_view name);

}  // namespace tavlo
