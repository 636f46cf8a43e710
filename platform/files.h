// Whole-file reads and atomic replacement: the one way the program and its tools read and
// write their own files (settings, hosts, cookie store, session, launcher). No Qt here.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

// Our files are small; a larger one is not ours to read whole (tests and tools may pass
// their own bound).
inline constexpr std::size_t READ_FILE_MAX = 64u * 1024 * 1024;

// The content of the regular file at `path` (a link is followed), at most `max_bytes`.
// Nothing when the file is missing, is not a regular file (a FIFO or a device is never
// opened for reading, so nothing blocks), is larger than `max_bytes` or cannot be read.
std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes = READ_FILE_MAX);

// Replaces the file at `path` with `data` in one rename: the data goes to a new file in the
// same folder, is flushed to disk, then renamed over the target, and the folder is flushed.
// A link is followed: the file it names is replaced and the link stays. An existing file
// keeps its mode (and its owner, as far as we may set it); a new one gets `new_mode`, and
// so does an existing one when `keep_mode` is false.
// Refused (false, nothing written) when the target exists but is read-only or is not a
// regular file, or when anything fails on the way; the old content then stays whole.
// `why`, when given, receives what failed (the system's words: "File too large", "No space
// left on device").
bool write_file_atomic(const std::string& path, std::string_view data, mode_t new_mode = 0600,
                       bool keep_mode = true, std::string* why = nullptr);

// Replaces the file at `path` with what `change` makes of its content, under an exclusive
// lock of the file's folder that every process of ours takes for such a change: another
// process's write between our read and our write cannot be lost. `change` gets nothing for
// a missing file and returns nothing to leave the file as it is. A file that exists but
// cannot be read (not a regular file, larger than `max_bytes`, unreadable) is never
// overwritten: `change` is not called. A lock held elsewhere for longer than
// SHARED_FILE_LOCK_WAIT_MS fails the update. `new_mode` and `keep_mode` as for
// write_file_atomic. The lock is held for the read and the write
// only: never make a request inside `change`.
struct FileUpdate {
  bool ok = false;
  std::string why;  // what failed, when not ok
};
using FileChange = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;
FileUpdate update_file_locked(const std::string& path, std::size_t max_bytes, mode_t new_mode,
                              bool keep_mode, const FileChange& change);

// Writes to a file larger than the process may make fail with EFBIG instead of ending the
// process (SIGXFSZ). Called first thing in main.
void fail_oversized_writes();

// The path a link finally names (links followed, at most a few hops); the path itself
// when it is no link. Relative link targets are taken from the link's folder.
std::string resolve_links(const std::string& path);

}  // namespace tavlo
