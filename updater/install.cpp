/*
 * Puts a new program file in use for the updater and, on each failure path, tries to leave the old
 * program in place and running. replace_and_start keeps the old file under a second name, renames
 * the staged file over the program and starts it. When that fails, it moves the backup back and
 * restarts the old program if no instance of it still runs. start_new_version only starts a
 * separate new program and falls back to the old one. Reasons collect in InstallOutcome::why,
 * joined by "; ", and are cleared once the new program starts.
 */
#include "updater/install.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"
#include "updater/process_control.h"
#include "web/bounds.h"

namespace tavlo {

namespace {

// Reads errno when called, so it must come straight after the failing call.
std::string error_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// An instance counts as running when a window has this title or a process this executable name. An
// empty name counts as not running.
bool old_program_runs(std::string_view name) {
  return !name.empty() && (find_window_process(name) != 0 || find_process_by_name(name) != 0);
}

void sync_folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

// A second name for the old file; a copy where the file system has no second names.
bool keep_backup(const std::string& program, const std::string& backup, std::string* why) {
  ::unlink(backup.c_str());  // one an earlier round left
  // A hard link gives the same file a second name, so program is never missing while the backup
  // exists.
  if (::link(program.c_str(), backup.c_str()) == 0) return true;
  // These errors mean the file system or its rules refuse a link, so a copy is made instead. Any
  // other error ends the backup.
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK) {
    *why = error_text("cannot keep a backup of", program);
    return false;
  }
  struct stat st {};
  // The copy keeps only the permission bits of the original's mode.
  const std::optional<std::string> bytes = read_file(program, static_cast<std::size_t>(MAX_UPDATE_BYTES));
  if (!bytes || ::stat(program.c_str(), &st) != 0 ||
      !write_file_atomic(backup, *bytes, st.st_mode & 07777, false)) {
    *why = "cannot copy " + program + " to " + backup;
    return false;
  }
  return true;
}

}  // namespace

bool restart_old_program(const std::string& program, std::string_view name, std::string* why) {
  if (old_program_runs(name)) {
    if (why) *why = "the old program still runs";
    return false;
  }
  return start_detached(program, why);
}

InstallOutcome start_new_version(const std::string& new_program, const std::string& old_program,
                                 std::string_view old_name) {
  InstallOutcome out;
  if (start_detached(new_program, &out.why)) {
    out.started_new = true;
    out.why.clear();
    return out;
  }
  std::string why_old;
  // Failing to restart the old program adds its reason after the new program's reason.
  out.started_old = restart_old_program(old_program, old_name, &why_old);
  if (!out.started_old) out.why += "; the old program was not started again: " + why_old;
  return out;
}

std::string backup_path(const std::string& program) { return program + ".backup"; }

InstallOutcome replace_and_start(const std::string& program, const std::string& staged,
                                 std::string_view name) {
  InstallOutcome out;
  const std::string backup = backup_path(program);
  struct stat st {};
  // lstat also counts a symlink at program as an old program. With no old program, there is
  // nothing to back up, restore or restart.
  const bool had_old = ::lstat(program.c_str(), &st) == 0;
  // Adds a reason only when an old program existed, since otherwise nothing was to be restarted.
  auto back_to_old = [&] {
    std::string why_old;
    out.started_old = had_old && restart_old_program(program, name, &why_old);
    if (had_old && !out.started_old) out.why += "; the old program was not started again: " + why_old;
  };
  if (had_old && !keep_backup(program, backup, &out.why)) {
    out.in_place = false;
    ::unlink(staged.c_str());
    back_to_old();
    return out;
  }
  // The program still holds the old file here, so the backup name is only a duplicate and is
  // removed.
  if (::rename(staged.c_str(), program.c_str()) != 0) {
    out.why = error_text("cannot put the new version in place at", program);
    out.in_place = false;
    ::unlink(staged.c_str());
    if (had_old) ::unlink(backup.c_str());
    back_to_old();
    return out;
  }
  sync_folder_of(program);
  // The new program runs, so the backup is no longer needed.
  if (start_detached(program, &out.why)) {
    out.started_new = true;
    out.why.clear();
    if (had_old) ::unlink(backup.c_str());
    return out;
  }
  // The new version does not start: the old file takes its place again.
  if (had_old && ::rename(backup.c_str(), program.c_str()) != 0) {
    out.why += "; " + error_text("cannot restore the old program from", backup);
    return out;
  }
  sync_folder_of(program);
  back_to_old();
  return out;
}

}  // namespace tavlo
