/*
 * Lower-cases info-hashes into key sets, then checks a result's hash against the favourite and
 * offline sets, giving its marks as flags or as text.
 */
#include "search/result_marks.h"

#include "search/scrapers.h"

namespace tavlo {

std::unordered_set<std::string> owned_hash_keys(const std::vector<std::string>& hashes) {
  std::unordered_set<std::string> keys;
  for (const std::string& h : hashes)
    if (!h.empty()) keys.insert(info_hash_key(h));
  return keys;
}

// Both sides go through info_hash_key, so a set holding "abcd" marks a row whose hash is "ABCD".
ResultMarks result_marks(std::string_view hash, const OwnedFilms& owned) {
  if (hash.empty()) return {};
  const std::string key = info_hash_key(hash);
  return {owned.favourites.count(key) > 0, owned.offline.count(key) > 0};
}

std::string result_marks_text(ResultMarks marks) {
  if (marks.favourite && marks.offline) return "favourite,offline";
  if (marks.favourite) return "favourite";
  if (marks.offline) return "offline";
  return {};
}

}  // namespace tavlo
