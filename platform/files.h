// Whole-file reads and atomic replacement: the one way the program and its tools read and
// write their own files (settings, hosts, cookie store, session, launcher). No Qt here.
#pragma once

#include <sys/types.h>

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
bool write_file_atomic(const std::string& path, std::string_view data, mode_t new_mode = 0600,
                       bool keep_mode = true);

// The path a link finally names (links followed, at most a few hops); the path itself
// when it is no link. Relative link targets are taken from the link's folder.
std::string resolve_links(const std::string& path);

}  // namespace tavlo
