// What the loopback HTTP server and the engine share inside stream/ (not used outside).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "stream/stream.h"

namespace tavlo::stream::detail {

// The stream a request path ("/<token>/<file name>", decoded) names.
struct Served {
  StreamId id = 0;
  std::int64_t size = 0;
  std::string file_name;
};
bool find_served(const std::string& path, Served* out);

// A reader: one request being answered. The newest reader of a stream wins; what a closed
// reader asked for is released. 0 when the stream is gone.
std::uint64_t reader_open(StreamId id);
ReadResult reader_read(StreamId id, std::uint64_t reader, std::int64_t offset, std::size_t length,
                       std::string* out, const std::function<bool()>& stop);
void reader_close(StreamId id, std::uint64_t reader);

// The server on 127.0.0.1, a free port; `threads` requests can be answered at once.
bool server_start(int threads, int* port, std::string* why);
void server_stop();

}  // namespace tavlo::stream::detail
