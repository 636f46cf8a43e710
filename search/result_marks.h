// Marks for what the user already has of a search result: a favourite, a task of the cloud
// account's offline list. By info-hash, compared without regard to case. No Qt here.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavlo {

// The info-hashes the user has, as info_hash_key gives them.
struct OwnedFilms {
  std::unordered_set<std::string> favourites;
  std::unordered_set<std::string> offline;
};
// The keys of `hashes`; an empty hash names no film and is left out.
std::unordered_set<std::string> owned_hash_keys(const std::vector<std::string>& hashes);

struct ResultMarks {
  bool favourite = false;
  bool offline = false;
  bool operator==(const ResultMarks&) const = default;
};
// A row without a hash is never marked.
ResultMarks result_marks(std::string_view hash, const OwnedFilms& owned);
// "favourite", "offline", "favourite,offline" or "" (tavlo-cli search --marks).
std::string result_marks_text(ResultMarks marks);

}  // namespace tavlo
