// The window's favourites without the window: the same store on the same file. Texts go in
// and out as UTF-8; IDs are the list's ID texts (record ID + 10000).
#include "cli/favourites_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <string>

#include "cli/cells.h"
#include "favourites/blank_database.h"
#include "favourites/favourites_store.h"
#include "platform/paths.h"
#include "web/rows.h"

namespace tavlo {

namespace {

// Exit codes: 0 done, 1 the favourites cannot be read or were not changed, 2 bad usage,
// 3 no favourite has the ID text given.
constexpr int EXIT_STORE = 1;
// Equal to EXIT_BAD_ARGUMENTS, so values rejected here and words the parser rejects end the same
// way.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_SUCH = 3;

// Through add_command this heads the help for `favourites`, and report_parse_error prints it after
// any parse complaint, including complaints about one of the actions.
const char* const USAGE =
    "usage: tavlo-cli favourites list\n"
    "       tavlo-cli favourites add NAME SIZE HASH\n"
    "       tavlo-cli favourites rm ID\n"
    "       tavlo-cli favourites magnet ID\n"
    "ID is the list's ID text (the record's ID + 10000).\n";

// Handles value checks the parser cannot make, such as the shape of an ID text or hash. Prints the
// reason and every form, then returns 2.
int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli favourites: %s\n%s", why.c_str(), USAGE);
  return EXIT_USAGE;
}

// Set only in the run function from whichever action was parsed; the default here is never what
// picks the action.
enum class Action { list, add, rm, magnet };

// The action the parser took and its words.
struct FavouritesArgs {
  Action action = Action::list;
  // rm and magnet both bind their ID to id_text, which is safe because only one action can be
  // parsed per run.
  std::string name, size, hash, id_text;
};

// An ID text as the list shows it: decimal digits only, few enough for a 64-bit number.
bool is_id_text(const std::string& s) {
  // Eighteen digits at most, so any accepted text stays below 10^18 and fits a signed 64-bit
  // number. "10042" passes; "", "-5" and a 19-digit text fail.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An info-hash as a magnet link names it: 40 hexadecimal digits or 32 base32 characters.
bool is_info_hash(const std::string& s) {
  // An empty string never gets this far with a true result, since only lengths 40 and 32 reach it.
  auto all = [&s](auto ok) {
    for (char c : s)
      if (!ok(c)) return false;
    return true;
  };
  // Hex digits are accepted in either case, and base32 letters in either case with digits 2 to 7.
  // So a 32-character text containing '1' or '8' fails.
  if (s.size() == 40)
    return all([](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
  if (s.size() == 32)
    return all([](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'); });
  return false;
}

// Writes exactly the string's bytes with no format parsing, so a '%' in a name is printed as it
// is.
void put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// The folder and its parents, as the program's start makes the data folder.
bool make_folders(const std::string& folder) {
  // Makes each prefix that ends before a '/' and then the whole path. "/home/u/.tavlo" makes
  // "/home", "/home/u" and then "/home/u/.tavlo". Starting at 1 skips the empty prefix before a
  // leading slash.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also returned when a plain file has the name, so this check confirms a folder is
  // really there.
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// id_text appears only in the not_found message. Every status other than not_found and
// write_failed is reported as unreadable.
int store_failure(const StoreResult& r, const std::string& path, const std::string& id_text) {
  switch (r.status) {
    case StoreStatus::not_found:
      std::fprintf(stderr, "tavlo-cli favourites: no favourite has the ID text %s\n", id_text.c_str());
      return EXIT_NO_SUCH;
    case StoreStatus::write_failed:
      std::fprintf(stderr, "tavlo-cli favourites: %s was not changed: %s\n", path.c_str(), r.why.c_str());
      return EXIT_STORE;
    default:
      std::fprintf(stderr, "tavlo-cli favourites: the favourites in %s cannot be read: %s\n",
                   path.c_str(), r.why.c_str());
      return EXIT_STORE;
  }
}

int favourites(const FavouritesArgs& a) {
  // Values are checked before the data folder or file is touched, so bad arguments create nothing
  // on disk.
  if ((a.action == Action::rm || a.action == Action::magnet) && !is_id_text(a.id_text))
    return usage("not an ID text: " + printable_cell(a.id_text));
  if (a.action == Action::add && !is_info_hash(a.hash))
    return usage("not an info-hash (40 hexadecimal or 32 base32 characters): " + printable_cell(a.hash));

  const std::string folder = data_folder();
  if (folder.empty() || !make_folders(folder)) {
    std::fprintf(stderr, "tavlo-cli favourites: no data folder (%s)\n",
                 folder.empty() ? "no home folder" : folder.c_str());
    return EXIT_STORE;
  }
  const std::string path = data_file(FAVOURITES_FILE_NAME);
  std::string why;
  // A false result with an empty reason means nothing was written and is not an error. Only a
  // false result with a reason stops the command.
  if (!write_blank_favourites(path, &why) && !why.empty()) {  // only where nothing exists yet
    std::fprintf(stderr, "tavlo-cli favourites: the blank favourites database could not be written: %s\n",
                 why.c_str());
    return EXIT_STORE;
  }

  if (a.action == Action::list) {
    const FavouritesList got = read_favourites(path, TextForm::utf8);
    if (got.result.status != StoreStatus::ok) return store_failure(got.result, path, {});
    // The list's order: each record goes in at the top, so the newest comes first.
    std::string out;
    // Going backwards through the records prints the newest one first.
    for (auto it = got.records.rbegin(); it != got.records.rend(); ++it) {
      out += favourite_id_text(it->id) + "\t" + printable_cell(it->name) + "\t" + printable_cell(it->size) +
             "\t" + printable_cell(it->hash) + "\n";
    }
    put(out);
  } else if (a.action == Action::add) {
    // ID 0 is passed in and the store's ID comes back in r.id, which is what gets printed.
    const StoreResult r = append_favourite(path, {0, a.name, a.size, a.hash}, TextForm::utf8);
    if (r.status != StoreStatus::ok) return store_failure(r, path, {});
    // Any cut column other than "Name" is reported with the size limit.
    for (const std::string& column : r.cut_columns)
      std::fprintf(stderr, "tavlo-cli favourites: warning: %s was longer than its column and was cut to %zu characters\n",
                   column.c_str(), column == "Name" ? FAVOURITE_NAME_CHARS : FAVOURITE_SIZE_CHARS);
    put(favourite_id_text(r.id) + "\n");
  } else if (a.action == Action::rm) {
    const StoreResult r = delete_favourite_record(path, favourite_id_of_text(a.id_text));
    if (r.status != StoreStatus::ok) return store_failure(r, path, a.id_text);
  } else {
    FavouriteRecord rec;
    const StoreResult r = find_favourite(path, favourite_id_of_text(a.id_text), TextForm::utf8, &rec);
    if (r.status != StoreStatus::ok) return store_failure(r, path, a.id_text);
    put(magnet_of_hash(printable_cell(rec.hash)) + "\n");
  }
  // A write error on standard output still gives 1, even after the store has already changed.
  std::fflush(stdout);
  return std::ferror(stdout) ? EXIT_STORE : 0;
}

}  // namespace

CliCommand add_favourites_command(CLI::App& cli) {
  // Shared by the option bindings and the run closure, so the parsed words outlive this function.
  auto a = std::make_shared<FavouritesArgs>();
  CLI::App* app = add_command(cli, "favourites", "the window's favourites, on the same file", USAGE);
  CLI::App* list = add_command(*app, "list", "ID text, name, size and info-hash of each favourite, newest first",
                               "usage: tavlo-cli favourites list\n");
  CLI::App* add = add_command(*app, "add", "adds a favourite; prints its ID text",
                              "usage: tavlo-cli favourites add NAME SIZE HASH\n");
  add->add_option("NAME", a->name, "the name, as the list shows it")->required()->type_name("");
  add->add_option("SIZE", a->size, "the size, as the list shows it")->required()->type_name("");
  add->add_option("HASH", a->hash, "the info-hash: 40 hexadecimal or 32 base32 characters")
      ->required()
      ->type_name("");
  CLI::App* rm = add_command(*app, "rm", "removes a favourite", "usage: tavlo-cli favourites rm ID\n");
  CLI::App* magnet =
      add_command(*app, "magnet", "prints a favourite's magnet link", "usage: tavlo-cli favourites magnet ID\n");
  for (CLI::App* by_id : {rm, magnet})
    by_id->add_option("ID", a->id_text, "the list's ID text (the record's ID + 10000)")->required()->type_name("");
  // add_command requires exactly one action, so when list, add and rm were not parsed, the action
  // must be magnet.
  return {app, [a, list, add, rm] {
            a->action = list->parsed() ? Action::list : add->parsed() ? Action::add
                                                      : rm->parsed()  ? Action::rm
                                                                      : Action::magnet;
            return favourites(*a);
          }};
}

}  // namespace tavlo
