/*
 * Turns a command-line argument into the link it stands for: a file address on this host becomes
 * its decoded local path, other text with a scheme is returned untouched, and a relative path is
 * joined to the working folder only when the result names an existing entry that is no folder.
 * Anything else comes back unchanged.
 */
#include "platform/link_argument.h"

#include <sys/stat.h>

#include "web/percent.h"

namespace tavlo {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" at the start.
std::size_t scheme_length(const std::string& s) {
  if (s.empty() || !is_alpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// True when the first n characters equal `word` ignoring ASCII case and `word` is exactly n long:
// "FILE" matches "file", "fil" does not.
bool lower_equals(const std::string& s, std::size_t n, const char* word) {
  std::size_t i = 0;
  for (; i < n && word[i]; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return i == n && !word[i];
}

bool is_file(const std::string& path) {
  struct stat st {};
  // Anything but a folder counts, links followed.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string link_of_argument(const std::string& argument, const std::string& working_folder) {
  const std::size_t scheme = scheme_length(argument);
  if (scheme > 0 && lower_equals(argument, scheme, "file")) {
    // file:///path or file://localhost/path; another host's file is no local path.
    std::string rest = argument.substr(scheme + 1);
    // "file:/path" and "file:path" are returned as given.
    if (rest.rfind("//", 0) != 0) return argument;
    rest = rest.substr(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return argument;
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return argument;
    std::string path = rest.substr(slash);
    const std::size_t end = path.find_first_of("?#");
    if (end != std::string::npos) path.resize(end);
    // The path's bytes as they are (UTF-8 on this desktop); a zero byte names no file.
    const std::string decoded = percent_decode(path, false);
    return decoded.find('\0') == std::string::npos ? decoded : argument;
  }
  if (scheme > 0 || argument.empty() || argument[0] == '/') return argument;
  if (working_folder.empty()) return argument;
  std::string absolute = working_folder;
  if (absolute.back() != '/') absolute += '/';
  // One leading "./" is dropped: "./v.mkv" in "/home/u" gives "/home/u/v.mkv".
  absolute += argument.rfind("./", 0) == 0 ? argument.substr(2) : argument;
  return is_file(absolute) ? absolute : argument;
}

}  // namespace tavlo
