// The blank favourites database the program carries (an SQLite file holding the empty
// table sc), written where no database exists yet.
#pragma once

#include <string>

namespace tavlo {

// Writes the blank database at `path` only when nothing exists there (not even a dangling
// link): an existing file, whatever it holds, is never touched. The bytes go to a
// temporary file first, which is put in place only whole: a write that fails part-way
// (a full disk, a file size limit) leaves nothing behind. false when nothing was written;
// `why` then says what failed, and stays empty when something was already there.
bool write_blank_favourites(const std::string& path, std::string* why = nullptr);

}  // namespace tavlo
