/*
 * Maps one Range header onto a file's size and picks a MIME type from the file's extension.
 * Malformed range input falls back to the whole file rather than to an error.
 */
#include "stream/range.h"

#include <cctype>

namespace tavlo::stream {
namespace {

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Decimal digits only, at most 18 of them (no overflow); -1 when not a number.
std::int64_t number(const std::string& s) {
  // Numbers of at most 18 digits stay below 10^18, inside int64, so the loop cannot overflow;
  // longer ones count as malformed.
  if (s.empty() || s.size() > 18) return -1;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

ByteRange parse_byte_range(const std::string& header, std::int64_t size) {
  ByteRange whole;
  std::string h = trim(header);
  if (h.size() < 6) return whole;
  std::string unit = h.substr(0, 6);
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes=") return whole;
  const std::string spec = trim(h.substr(6));
  // Several ranges are not served, so such a header is ignored and the whole file is sent.
  if (spec.find(',') != std::string::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string::npos) return whole;
  const std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  ByteRange r;
  r.kind = ByteRange::part;
  if (a.empty()) {  // the last N bytes
    const std::int64_t n = number(b);
    if (n < 0) return whole;
    if (n == 0 || size <= 0) return {ByteRange::unsatisfiable, 0, 0};
    // Suffix form, for a 1000-byte file: "-200" gives 800..999, and "-5000" gives 0..999.
    r.first = n >= size ? 0 : size - n;
    r.last = size - 1;
    return r;
  }
  const std::int64_t first = number(a);
  if (first < 0) return whole;
  std::int64_t last = size - 1;
  if (!b.empty()) {
    last = number(b);
    if (last < 0 || last < first) return whole;  // malformed: ignored
  }
  // Only the start must lie inside the file. With size 1000, "900-2000" is clipped to 900..999,
  // while "1000-" is unsatisfiable.
  if (first >= size) return {ByteRange::unsatisfiable, 0, 0};
  r.first = first;
  r.last = last >= size ? size - 1 : last;
  return r;
}

std::string content_type_for(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file_name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") return "video/mp4";
  if (ext == "mkv") return "video/x-matroska";
  if (ext == "webm") return "video/webm";
  return "application/octet-stream";
}

}  // namespace tavlo::stream
