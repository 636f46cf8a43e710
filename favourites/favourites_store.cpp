#include "favourites/favourites_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "web/percent.h"
#include "web/bounds.h"
#include "web/rows.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

// ---- texts ------------------------------------------------------------------------------

// The length of the well-formed UTF-8 character at s[i], 0 when the bytes there are not one.
std::size_t utf8_char_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (n > s.size() - i) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (t & 0x3Fu);
  }
  if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return n;
}

// `text` as well-formed UTF-8 of at most `chars` characters, cut at a character boundary:
// an ill-formed byte becomes U+FFFD, a zero byte ends the text.
std::string clean_utf8(std::string_view text, std::size_t chars) {
  // Well-formed text (the usual case) is cut in one piece.
  std::size_t end = 0, count = 0;
  while (end < text.size() && count < chars && text[end] != '\0') {
    const std::size_t n = utf8_char_length(text, end);
    if (n == 0) break;
    end += n;
    ++count;
  }
  if (end == text.size() || count == chars || text[end] == '\0') return std::string(text.substr(0, end));

  std::string out(text.substr(0, end));
  std::size_t i = end;
  for (; i < text.size() && count < chars; ++count) {
    if (text[i] == '\0') break;
    const std::size_t n = utf8_char_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Characters of a text as clean_utf8 counts them (an ill-formed byte is one), zero bytes
// and what follows them included.
std::size_t utf8_chars(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const std::size_t n = utf8_char_length(s, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

// The text as its column stores it; `cut` tells whether some of it did not fit.
std::string to_store(const std::string& text, TextForm form, std::size_t chars, bool* cut) {
  const std::string utf8 = form == TextForm::gbk ? gbk_to_utf8(text) : text;
  std::string stored = clean_utf8(utf8, chars);
  *cut = utf8_chars(stored) < utf8_chars(utf8);
  return stored;
}

// Another program may have written anything into a column: it is cut to the column's
// length like our own texts.
std::string from_store(sqlite3_stmt* st, int col, TextForm form, std::size_t chars) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  if (!p) return {};
  const std::string utf8 =
      clean_utf8(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))), chars);
  return form == TextForm::gbk ? utf8_to_gbk(utf8) : utf8;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// ---- connections ------------------------------------------------------------------------

struct Db {
  sqlite3* h = nullptr;
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() {
    if (h) sqlite3_close_v2(h);
  }
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s); }
};

StoreResult fail(StoreStatus status, std::string why) {
  StoreResult r;
  r.status = status;
  r.why = std::move(why);
  return r;
}

StoreResult sqlite_fail(StoreStatus status, sqlite3* db, const char* doing) {
  return fail(status, std::string(doing) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

// A write that did not happen leaves our file as it was; errors that say the file is not
// a sound database of ours are reported as such.
StoreStatus write_status(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return StoreStatus::unreadable;
    default:
      return StoreStatus::write_failed;
  }
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether the file may be handed to SQLite at all: a regular file of sane size starting
// with the header of a rollback-journal database. Ours never uses a write-ahead log, and
// a log beside the file would be applied to it by SQLite: either means it is not ours.
// The file is only read here (a FIFO is never opened for reading).
StoreResult check_header(const std::string& path) {
  if (path.empty()) return fail(StoreStatus::unreadable, "no favourites path");
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(StoreStatus::unreadable, path + ": " + std::strerror(errno));
  struct stat st {};
  unsigned char head[100];
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read_whole = regular && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
  ::close(fd);
  if (!regular) return fail(StoreStatus::unreadable, path + " is not a regular file");
  if (st.st_size > FAVOURITES_FILE_MAX)
    return fail(StoreStatus::unreadable, path + " is larger than any favourites file");
  if (!read_whole || std::memcmp(head, "SQLite format 3", 16) != 0)
    return fail(StoreStatus::unreadable, path + " is not an SQLite database");
  if (head[18] != 1 || head[19] != 1)
    return fail(StoreStatus::unreadable, path + " is not a rollback-journal database");
  if (file_exists(path + "-wal"))
    return fail(StoreStatus::unreadable, path + "-wal lies beside it: not our database");
  return {StoreStatus::ok, {}, 0, {}};
}

// Ours holds table sc and the sequence of its IDs, nothing else. Another table, an index, a
// view or a trigger (which would run on our writes and change other data) means the file
// is another program's, shaped like ours or not.
StoreResult check_nothing_else(sqlite3* db) {
  Stmt st;
  if (sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master", -1, &st.s, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db, "reading the schema");
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
    const std::string type = t ? t : "", name = n ? n : "";
    if (type == "table" && (ascii_lower(name) == "sc" || name == "sqlite_sequence")) continue;
    return fail(StoreStatus::unreadable, "the file holds " + type + " " + name + " besides the favourites: not ours");
  }
  if (rc != SQLITE_DONE) return sqlite_fail(StoreStatus::unreadable, db, "reading the schema");
  return {StoreStatus::ok, {}, 0, {}};
}

// Table sc with our columns (whose names SQLite takes without regard to case), ID the
// integer key the database assigns.
StoreResult check_table(sqlite3* db) {
  Stmt st;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(sc)", -1, &st.s, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db, "reading the table");
  bool id = false, name = false, size = false, hash = false;
  int keys = 0;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2));
    const std::string column = ascii_lower(n ? n : "");
    const int pk = sqlite3_column_int(st.s, 5);
    if (pk > 0) ++keys;
    if (column == "id") id = pk == 1 && ascii_lower(t ? t : "") == "integer";
    if (column == "name") name = true;
    if (column == "size") size = true;
    if (column == "hash") hash = true;
  }
  if (rc != SQLITE_DONE) return sqlite_fail(StoreStatus::unreadable, db, "reading the table");
  if (!(id && name && size && hash && keys == 1))
    return fail(StoreStatus::unreadable, "no favourites table sc in the file");
  return check_nothing_else(db);
}

// Every page of the file sound (a damaged file is never written to).
StoreResult check_pages(sqlite3* db) {
  Stmt st;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st.s, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db, "checking the file");
  const int rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW) return sqlite_fail(StoreStatus::unreadable, db, "checking the file");
  const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
  if (!verdict || std::strcmp(verdict, "ok") != 0)
    return fail(StoreStatus::unreadable, std::string("the file is damaged: ") + (verdict ? verdict : ""));
  return {StoreStatus::ok, {}, 0, {}};
}

// "file:" URI of a path: every byte but the unreserved ones and "/" percent-encoded.
std::string file_uri(const std::string& path) {
  return "file:" + percent_escape(path, [](unsigned char c) {
           return form_safe_byte(c) || c == '_' || c == '~' || c == '/';
         });
}

// A journal beside the file is rolled back into it by the first connection that may
// write. That is the recovery of our own interrupted write, but another program's
// database must not be changed: the file is first looked at as it stands, journal
// ignored and nothing locked or written (immutable).
StoreResult check_before_rollback(const std::string& path) {
  if (!file_exists(path + "-journal")) return {StoreStatus::ok, {}, 0, {}};
  Db db;
  const std::string uri = file_uri(path) + "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db.h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db.h, "opening");
  return check_table(db.h);
}

// Opens our database for one operation. Nothing is written to a file that fails a check:
// every check before SQLite may write (a journal rollback) only reads.
StoreResult open_ours(const std::string& path, Db& db) {
  StoreResult r = check_header(path);
  if (r.status != StoreStatus::ok) return r;
  r = check_before_rollback(path);
  if (r.status != StoreStatus::ok) return r;
  // No SQLITE_OPEN_CREATE: a file that went away is not made anew here.
  if (sqlite3_open_v2(path.c_str(), &db.h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db.h, "opening");
  sqlite3_extended_result_codes(db.h, 1);
  sqlite3_busy_timeout(db.h, FAVOURITES_BUSY_TIMEOUT_MS);
  return {StoreStatus::ok, {}, 0, {}};
}

// Begins a transaction and checks the file inside it. A write transaction (IMMEDIATE)
// holds the write lock from here, so nobody changes the file between check and write.
StoreResult begin_checked(sqlite3* db, bool write) {
  const int rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    return sqlite_fail(write ? write_status(rc) : StoreStatus::unreadable, db, "beginning");
  StoreResult r = check_table(db);
  if (r.status == StoreStatus::ok) r = check_pages(db);
  if (r.status != StoreStatus::ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return r;
}

void roll_back(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Ends a write transaction: committed, or rolled back as a whole.
StoreResult commit(sqlite3* db, long long id) {
  const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    StoreResult r = sqlite_fail(write_status(rc), db, "committing");
    roll_back(db);
    return r;
  }
  return {StoreStatus::ok, {}, id, {}};
}

// Rows whose ID text would not fit a 64-bit number can be reached by no ID text; only
// another program could have written them.
constexpr long long MAX_LISTED_ID = LLONG_MAX - ROW_ID_OFFSET;

}  // namespace

std::string favourite_criterion(long long id) { return "id='" + std::to_string(id) + "'"; }

std::string favourite_id_text(long long id) { return row_id_text(id); }

long long favourite_id_of_text(std::string_view id_text) {
  // 18 digits always fit a 64-bit number; a longer ID text is none of ours.
  constexpr std::size_t MAX_DIGITS = 18;
  long long n = 0;
  for (std::size_t i = 0; i < id_text.size() && i < MAX_DIGITS; ++i) {
    const char c = id_text[i];
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n - ROW_ID_OFFSET;
}

StoreResult append_favourite(const std::string& path, const FavouriteRecord& rec, TextForm form) {
  Db db;
  StoreResult r = open_ours(path, db);
  if (r.status != StoreStatus::ok) return r;
  r = begin_checked(db.h, true);
  if (r.status != StoreStatus::ok) return r;
  Stmt st;
  int rc = sqlite3_prepare_v2(db.h, "INSERT INTO sc (Name, Size, Hash) VALUES (?1, ?2, ?3)", -1, &st.s,
                              nullptr);
  std::vector<std::string> cut_columns;
  if (rc == SQLITE_OK) {
    bool cut[3];
    const std::string name = to_store(rec.name, form, FAVOURITE_NAME_CHARS, &cut[0]);
    const std::string size = to_store(rec.size, form, FAVOURITE_SIZE_CHARS, &cut[1]);
    const std::string hash = to_store(rec.hash, form, FAVOURITE_HASH_CHARS, &cut[2]);
    const char* columns[] = {"Name", "Size", "Hash"};
    for (int i = 0; i < 3; ++i)
      if (cut[i]) cut_columns.push_back(columns[i]);
    sqlite3_bind_text(st.s, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, size.data(), int(size.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 3, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st.s);
  }
  if (rc != SQLITE_DONE) {
    r = sqlite_fail(write_status(rc), db.h, "appending");
    roll_back(db.h);
    return r;
  }
  r = commit(db.h, sqlite3_last_insert_rowid(db.h));
  if (r.status == StoreStatus::ok) r.cut_columns = std::move(cut_columns);
  return r;
}

StoreResult visit_favourites(const std::string& path, TextForm form,
                             const std::function<void(std::size_t count)>& start,
                             const std::function<void(FavouriteRecord)>& each) {
  Db db;
  StoreResult r = open_ours(path, db);
  if (r.status != StoreStatus::ok) return r;
  r = begin_checked(db.h, false);
  if (r.status != StoreStatus::ok) return r;
  // The newest FAVOURITES_MAX_ROWS records are an ID range: a scan of the table's own order,
  // nothing to sort.
  sqlite3_int64 lowest = LLONG_MIN;
  {
    Stmt st;
    if (sqlite3_prepare_v2(db.h, "SELECT ID FROM sc WHERE ID <= ?1 ORDER BY ID DESC LIMIT 1 OFFSET ?2", -1,
                           &st.s, nullptr) != SQLITE_OK)
      return sqlite_fail(StoreStatus::unreadable, db.h, "counting");
    sqlite3_bind_int64(st.s, 1, MAX_LISTED_ID);
    sqlite3_bind_int64(st.s, 2, static_cast<sqlite3_int64>(FAVOURITES_MAX_ROWS) - 1);
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) lowest = sqlite3_column_int64(st.s, 0);
    else if (rc != SQLITE_DONE) return sqlite_fail(StoreStatus::unreadable, db.h, "counting");
  }
  std::size_t count = 0;
  {
    Stmt st;
    if (sqlite3_prepare_v2(db.h, "SELECT count(*) FROM sc WHERE ID BETWEEN ?1 AND ?2", -1, &st.s, nullptr) !=
        SQLITE_OK)
      return sqlite_fail(StoreStatus::unreadable, db.h, "counting");
    sqlite3_bind_int64(st.s, 1, lowest);
    sqlite3_bind_int64(st.s, 2, MAX_LISTED_ID);
    if (sqlite3_step(st.s) != SQLITE_ROW) return sqlite_fail(StoreStatus::unreadable, db.h, "counting");
    count = static_cast<std::size_t>(sqlite3_column_int64(st.s, 0));
  }
  if (start) start(count);
  Stmt st;
  if (sqlite3_prepare_v2(db.h, "SELECT ID, Name, Size, Hash FROM sc WHERE ID BETWEEN ?1 AND ?2 ORDER BY ID", -1,
                         &st.s, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db.h, "reading");
  sqlite3_bind_int64(st.s, 1, lowest);
  sqlite3_bind_int64(st.s, 2, MAX_LISTED_ID);
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    FavouriteRecord rec;
    rec.id = sqlite3_column_int64(st.s, 0);
    rec.name = from_store(st.s, 1, form, FAVOURITE_NAME_CHARS);
    rec.size = from_store(st.s, 2, form, FAVOURITE_SIZE_CHARS);
    rec.hash = from_store(st.s, 3, form, FAVOURITE_HASH_CHARS);
    if (each) each(std::move(rec));
  }
  if (rc != SQLITE_DONE) return sqlite_fail(StoreStatus::unreadable, db.h, "reading");
  return {StoreStatus::ok, {}, 0, {}};
}

FavouritesList read_favourites(const std::string& path, TextForm form) {
  FavouritesList list;
  list.result = visit_favourites(
      path, form, [&](std::size_t count) { list.records.reserve(count); },
      [&](FavouriteRecord r) { list.records.push_back(std::move(r)); });
  if (list.result.status != StoreStatus::ok) list.records.clear();
  return list;
}

std::vector<std::string> favourite_hashes(const std::string& path) {
  std::vector<std::string> hashes;
  const StoreResult r = visit_favourites(
      path, TextForm::utf8, [&](std::size_t count) { hashes.reserve(count); },
      [&](FavouriteRecord rec) { hashes.push_back(std::move(rec.hash)); });
  if (r.status != StoreStatus::ok) hashes.clear();
  return hashes;
}

StoreResult find_favourite(const std::string& path, long long id, TextForm form, FavouriteRecord* found) {
  Db db;
  StoreResult r = open_ours(path, db);
  if (r.status != StoreStatus::ok) return r;
  r = begin_checked(db.h, false);
  if (r.status != StoreStatus::ok) return r;
  Stmt st;
  const std::string sql =
      "SELECT ID, Name, Size, Hash FROM sc WHERE " + favourite_criterion(id) + " ORDER BY ID LIMIT 1";
  if (sqlite3_prepare_v2(db.h, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK)
    return sqlite_fail(StoreStatus::unreadable, db.h, "finding");
  const int rc = sqlite3_step(st.s);
  if (rc == SQLITE_DONE) return fail(StoreStatus::not_found, "no favourite " + favourite_criterion(id));
  if (rc != SQLITE_ROW) return sqlite_fail(StoreStatus::unreadable, db.h, "finding");
  if (found) {
    found->id = sqlite3_column_int64(st.s, 0);
    found->name = from_store(st.s, 1, form, FAVOURITE_NAME_CHARS);
    found->size = from_store(st.s, 2, form, FAVOURITE_SIZE_CHARS);
    found->hash = from_store(st.s, 3, form, FAVOURITE_HASH_CHARS);
  }
  return {StoreStatus::ok, {}, 0, {}};
}

StoreResult delete_favourite_record(const std::string& path, long long id) {
  Db db;
  StoreResult r = open_ours(path, db);
  if (r.status != StoreStatus::ok) return r;
  r = begin_checked(db.h, true);
  if (r.status != StoreStatus::ok) return r;
  long long found = 0;
  {
    Stmt st;
    // The criterion is built from a number only, so it can carry nothing but that number.
    const std::string sql = "SELECT ID FROM sc WHERE " + favourite_criterion(id) + " ORDER BY ID LIMIT 1";
    int rc = sqlite3_prepare_v2(db.h, sql.c_str(), -1, &st.s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) {
      roll_back(db.h);
      return fail(StoreStatus::not_found, "no favourite " + favourite_criterion(id));
    }
    if (rc != SQLITE_ROW) {
      r = sqlite_fail(write_status(rc), db.h, "finding");
      roll_back(db.h);
      return r;
    }
    found = sqlite3_column_int64(st.s, 0);
  }
  Stmt st;
  int rc = sqlite3_prepare_v2(db.h, "DELETE FROM sc WHERE ID = ?1", -1, &st.s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, found);
    rc = sqlite3_step(st.s);
  }
  if (rc != SQLITE_DONE || sqlite3_changes(db.h) != 1) {
    r = sqlite_fail(write_status(rc), db.h, "deleting");
    roll_back(db.h);
    return r;
  }
  return commit(db.h, found);
}

}  // namespace tavlo
