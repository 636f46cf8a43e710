// The play engine: a torrent fetched piece by piece in the order a player asks for it, its
// largest file served on 127.0.0.1 as an ordinary HTTP address with byte ranges, without
// keeping anything on disk after it is closed. One libtorrent session for the process,
// started on first use, with its alert thread and the loopback HTTP server; nothing of
// libtorrent shows here. Plain functions over values, callable from any thread. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hosts.h"
#include "stream/bounds.h"

namespace tavlo::stream {

struct Limits {
  int max_streams = MAX_OPEN_STREAMS;
  int max_readers = MAX_READERS_PER_STREAM;
  std::int64_t cache_bytes = MAX_CACHE_BYTES;
  int read_stall_ms = READ_STALL_MS;
};

struct Config {
  StreamHosts swarm;       // [Stream] of the hosts file
  Limits limits;
  std::string cache_root;  // "" = default_cache_root()
};

// Takes effect when the engine next starts (its first use, or the first use after
// stream_shutdown); false while it runs. Without it the engine starts with the loaded
// hosts file's [Stream] section and the default limits.
bool stream_configure(const Config& config);

using StreamId = std::uint64_t;  // 0: none

enum class Failure {
  none,
  bad_link,           // not a magnet or .torrent we can read
  engine,             // the session, the cache folder or the HTTP server could not start
  too_many_streams,   // Limits::max_streams are open
  stopped,            // the caller's stop predicate ended the wait
  metadata_timeout,   // no metadata within the bound
  cache_full,         // the file does not fit the cache bound or the disk
  no_peers,           // no peer was ever connected
  peer_gone,          // the peers went away mid-read
  stalled,            // peers are connected but nothing arrived within the bound
  superseded,         // a newer reader took this reader's place
  storage,            // libtorrent could not write or read the cache
  closed,             // the stream was closed meanwhile
};
const char* failure_name(Failure f);  // "no peers", "metadata time-out", ...

struct OpenOptions {
  // Looked at while waiting (several times a second): true gives up (Failure::stopped).
  std::function<bool()> stop;
  int metadata_timeout_ms = METADATA_TIMEOUT_MS;
  // Called once with the id as soon as the torrent is added, before its metadata is known,
  // so a page can poll stream_status while it waits (and stream_close it to cancel).
  std::function<void(StreamId)> on_added;
};

struct Opened {
  StreamId id = 0;  // 0 when it failed (nothing is left open then)
  std::string url;  // http://127.0.0.1:PORT/<token>/<file name, percent-encoded>
  std::string file_name;
  std::int64_t file_size = 0;
  Failure failure = Failure::none;
  std::string error;  // why, for a person
};

// Adds the link, waits for its metadata, chooses the largest file (the others are not
// downloaded), fetches its first and last pieces early and serves it.
Opened stream_open(const std::string& link, const OpenOptions& options = {});

struct Status {
  bool open = false;          // the id names an open stream
  bool has_metadata = false;
  bool serving = false;       // the address answers
  int peers = 0;
  int readers = 0;                       // requests being answered now
  std::int64_t download_rate = 0;        // bytes per second
  std::int64_t buffered_from_start = 0;  // bytes of the file from its start already here
  std::int64_t downloaded = 0;           // bytes of the file here
  std::int64_t file_size = 0;
  // The parts of the file already here, as [first, end) byte ranges in order (a seek bar
  // can show them).
  std::vector<std::pair<std::int64_t, std::int64_t>> present;
  Failure failure = Failure::none;       // the last failure of a read or of the open
  std::string error;
};
Status stream_status(StreamId id);

struct ReadResult {
  bool ok = false;
  Failure failure = Failure::none;
  std::string error;
};
// Waits for the bytes [offset, offset + length) of the file (clipped to its end) and
// appends them to *out. The wait ends with a failure when `stop` says so, when nothing
// arrives within Limits::read_stall_ms, or when the stream closes.
ReadResult stream_read(StreamId id, std::int64_t offset, std::size_t length, std::string* out,
                       const std::function<bool()>& stop = {});

// Stops serving the stream (its address answers 404), fails its pending reads, removes
// the torrent and its folder of the cache.
void stream_close(StreamId id);
// Closes every stream, ends the session and the HTTP server, removes this process's cache
// folder. The next use starts the engine again.
void stream_shutdown();

// This process's folder in the cache root ("" while the engine is not running).
std::string stream_cache_folder();

}  // namespace tavlo::stream
