// The blank favourites database the program carries (an SQLite file holding the empty
// table sc), written where no database exists yet.
#pragma once

#include <string>

namespace tavlo {

// Writes the blank database at `path` only when nothing exists there (not even a dangling
// link): an existing file, whatever it holds, is never touched. false when nothing was
// written.
bool write_blank_favourites(const std::string& path);

}  // namespace tavlo
