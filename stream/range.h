// The byte-range and content-type rules of the loopback HTTP server. No Qt here.
#pragma once

#include <cstdint>
#include <string>

namespace tavlo::stream {

struct ByteRange {
  enum Kind { whole, part, unsatisfiable } kind = whole;
  std::int64_t first = 0;  // part: the first and last byte, inclusive, inside the file
  std::int64_t last = 0;
};

// One "bytes=A-B", "bytes=A-" or "bytes=-N" against a file of `size` bytes: a part clipped
// to the file, or unsatisfiable when it starts past the end (or asks for the last 0
// bytes). No header, several ranges or another unit: the whole file (a server may ignore
// a Range it does not serve).
ByteRange parse_byte_range(const std::string& header, std::int64_t size);

// By extension, any case: .mp4 video/mp4, .mkv video/x-matroska, .webm video/webm, else
// application/octet-stream.
std::string content_type_for(const std::string& file_name);

}  // namespace tavlo::stream
