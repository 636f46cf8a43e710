// The favourites store: table sc of the SQLite file at favourites_path. Every operation
// opens the file, does its work (a write in one transaction) and closes it again; no
// connection stays open. A file that is not our database (missing, not SQLite, damaged,
// without table sc, or holding anything besides sc and its sequence: another table, an
// index, a trigger, a view) is never changed: the operation reports it as unreadable.
// Texts are stored as UTF-8; callers hand them over and get them back in their own form
// (the program's GBK, or UTF-8 for the command-line front end).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// The columns' lengths, in characters: longer texts are cut at a character boundary.
inline constexpr std::size_t FAVOURITE_NAME_CHARS = 255;
inline constexpr std::size_t FAVOURITE_SIZE_CHARS = 50;
inline constexpr std::size_t FAVOURITE_HASH_CHARS = 50;

enum class TextForm { gbk, utf8 };

struct FavouriteRecord {
  long long id = 0;  // assigned by the database; ignored by append
  std::string name;
  std::string size;
  std::string hash;
};

enum class StoreStatus {
  ok,
  unreadable,    // not a database we can open: the file is left as it was
  write_failed,  // our database, but the write did not happen (read-only, full, busy)
  not_found,     // no record matches the criterion; nothing was deleted
};

struct StoreResult {
  StoreStatus status = StoreStatus::unreadable;
  std::string why;   // what went wrong, English, for messages and logs
  long long id = 0;  // append: the new record's ID
  // append: the columns ("Name", "Size", "Hash") whose text was longer than the column
  // and went in cut, for a warning.
  std::vector<std::string> cut_columns;
};

// Appends a record; `r.id` is ignored, the result carries the new ID.
StoreResult append_favourite(const std::string& path, const FavouriteRecord& r, TextForm form);

// Visits the records in the table's natural order (ascending ID). `start` gets the number
// of records the visit will deliver before the first one arrives. Only the newest
// FAVOURITES_MAX_ROWS are visited. On a failure part-way `each` may have seen some records.
StoreResult visit_favourites(const std::string& path, TextForm form,
                             const std::function<void(std::size_t count)>& start,
                             const std::function<void(FavouriteRecord)>& each);

// Every record of a visit, or none when the visit failed.
struct FavouritesList {
  StoreResult result;
  std::vector<FavouriteRecord> records;  // natural order
};
FavouritesList read_favourites(const std::string& path, TextForm form);

// The hash of every record the list shows (UTF-8, as stored), for marking search results;
// none when the file cannot be read.
std::vector<std::string> favourite_hashes(const std::string& path);

// The criterion that finds the record `id`: "id='" + id + "'".
std::string favourite_criterion(long long id);

// The first record matching favourite_criterion(id), when there is one.
StoreResult find_favourite(const std::string& path, long long id, TextForm form,
                           FavouriteRecord* found);

// Finds the first record matching favourite_criterion(id) and deletes it, in one
// transaction. not_found when there is none: nothing else is deleted.
StoreResult delete_favourite_record(const std::string& path, long long id);

// The list's ID text of a record: ID + 10000 as decimal text.
std::string favourite_id_text(long long id);
// The record ID named by an ID text: its leading decimal number minus 10000 (a text
// without one names ID -10000, which no record of ours has).
long long favourite_id_of_text(std::string_view id_text);

}  // namespace tavlo
