#include "platform/profile.h"

#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

#include "platform/files.h"
#include "web/text.h"

namespace tavlo {
namespace {

// Blanks around names and values: space and tab, as the profile functions trim them.
std::string trim_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

struct Line {
  std::string text;     // without the line end
  std::string section;  // section name when this is a header line
  bool is_header = false;
};

// The file's lines; nothing when the file is missing; false when it exists but is no
// settings file we may read (not a regular file, or over PROFILE_FILE_MAX).
bool read_lines(const std::string& path, std::vector<Line>& lines, bool& crlf,
                std::string* raw_text = nullptr) {
  lines.clear();
  crlf = false;
  std::optional<std::string> text = read_file(path, PROFILE_FILE_MAX);
  if (!text) return ::access(path.c_str(), F_OK) != 0;
  if (raw_text) *raw_text = *text;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t nl = text->find('\n', at);
    if (nl == std::string::npos) nl = text->size();
    std::string raw = text->substr(at, nl - at);
    at = nl + 1;
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      crlf = true;
    }
    Line l;
    l.text = raw;
    std::string t = trim_blanks(raw);
    if (t.size() >= 2 && t.front() == '[') {
      std::size_t close = t.find(']');
      if (close != std::string::npos) {
        l.is_header = true;
        l.section = trim_blanks(std::string_view(t).substr(1, close - 1));
      }
    }
    lines.push_back(std::move(l));
  }
  return true;
}

// Key of a "key=value" line, or false.
bool key_of(const std::string& line, std::string& key, std::string& value) {
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = trim_blanks(std::string_view(line).substr(0, eq));
  value = trim_blanks(std::string_view(line).substr(eq + 1));
  return true;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Replaces the key's line in the section, or adds it (and the section) where it belongs.
void set_entry(std::vector<Line>& lines, const std::string& section, const std::string& key,
               const std::string& value) {
  const std::string entry = key + "=" + value;
  int section_at = -1, last_in_section = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].is_header) {
      if (section_at >= 0) break;  // past our section
      if (same_name(lines[i].section, section)) section_at = last_in_section = int(i);
      continue;
    }
    if (section_at < 0) continue;
    std::string k, v;
    if (key_of(lines[i].text, k, v) && same_name(k, key)) {
      lines[i].text = entry;
      return;
    }
    if (!trim_blanks(lines[i].text).empty()) last_in_section = int(i);
  }
  Line l;
  l.text = entry;
  if (section_at >= 0) {
    lines.insert(lines.begin() + last_in_section + 1, l);
    return;
  }
  Line h;
  h.text = "[" + section + "]";
  h.is_header = true;
  h.section = section;
  lines.push_back(h);
  lines.push_back(l);
}

// Takes every line of `key` out of the section.
void remove_entry(std::vector<Line>& lines, const std::string& section, const std::string& key) {
  bool in_section = false;
  for (std::size_t i = 0; i < lines.size();) {
    if (lines[i].is_header) in_section = same_name(lines[i].section, section);
    std::string k, v;
    if (in_section && !lines[i].is_header && key_of(lines[i].text, k, v) && same_name(k, key)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

}  // namespace

std::string profile_read(const std::string& path, const std::string& section,
                         const std::string& key) {
  bool crlf;
  std::vector<Line> lines;
  read_lines(path, lines, crlf);
  bool in_section = false;
  for (const Line& l : lines) {
    if (l.is_header) {
      in_section = same_name(l.section, section);
      continue;
    }
    std::string k, v;
    if (!in_section || !key_of(l.text, k, v) || !same_name(k, key)) continue;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (v.size() > PROFILE_VALUE_MAX) v.resize(PROFILE_VALUE_MAX);
    return v;
  }
  return {};
}

bool profile_write(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
  return profile_write_many(path, section, {{key, value}});
}

bool profile_write_many(const std::string& path, const std::string& section,
                        const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::vector<std::string>& removed) {
  // A line break would split the entry and corrupt the file; such writes are refused.
  if (section.empty() || has_line_break(section)) return false;
  for (const auto& [key, value] : entries)
    if (key.empty() || has_line_break(key) || has_line_break(value) ||
        key.find('=') != std::string::npos)
      return false;
  // Read-modify-write of one file must not interleave between threads.
  static std::mutex write_lock;
  std::lock_guard<std::mutex> guard(write_lock);
  bool crlf;
  std::vector<Line> lines;
  std::string before;
  if (!read_lines(path, lines, crlf, &before)) return false;
  for (const auto& [key, value] : entries) set_entry(lines, section, key, value);
  for (const std::string& key : removed) remove_entry(lines, section, key);
  const std::string eol = crlf ? "\r\n" : "\n";
  std::string out;
  for (const Line& l : lines) out += l.text + eol;
  // The program writes the same entries at every start: a file that already says so is
  // left alone (no rewrite, no waiting for the disk).
  if (out == before && ::access(path.c_str(), F_OK) == 0) return true;
  return write_file_atomic(path, out, 0600);
}

}  // namespace tavlo
