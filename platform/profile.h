// INI ("profile") files with Windows profile semantics: section and key names match
// without regard to ASCII case; values are trimmed of blanks and lose enclosing quotes;
// at most 10,239 bytes are read; a write replaces or adds one line and leaves the others.
// Files are GBK on disk; names and values here are GBK too. Writes replace the file in one
// atomic rename that keeps its mode (a new file is made 0600: it may hold a password).
// No Qt here: the CLI and the updater use it as well.
#pragma once

#include <string>

#include "web/bounds.h"
#include <utility>
#include <vector>

namespace tavlo {

// PROFILE_VALUE_MAX and PROFILE_FILE_MAX bound what is read (bounds.h).

// "" when the file, the section or the key is missing.
std::string profile_read(const std::string& path, const std::string& section,
                         const std::string& key);
// false when the file could not be written (callers usually ignore it).
bool profile_write(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);
// Several keys of one section in one rename, in the order given, and the keys of
// `removed` taken out of the section (every line of theirs): either all is done or nothing.
bool profile_write_many(const std::string& path, const std::string& section,
                        const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::vector<std::string>& removed = {});

}  // namespace tavlo
