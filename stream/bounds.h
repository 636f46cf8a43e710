// Every bound the play engine sets, with its reason. No Qt here.
#pragma once

#include <cstdint>

namespace tavlo::stream {

// Torrents open at once: a window plays one film, a second one may be opening while the
// first closes; a few more leave room for the command-line front end beside it.
inline constexpr int MAX_OPEN_STREAMS = 4;
// Readers (HTTP requests being answered, reads of the API) of one torrent at once. A player
// keeps one or two connections; beyond this the oldest reader is dropped, since the newest
// is the one the user waits for.
inline constexpr int MAX_READERS_PER_STREAM = 8;
// What the open torrents' files may take in the cache folder together. A torrent's chosen
// file may land there whole, so a file that does not fit (or exceeds the file system's free
// room) is refused when it is opened.
inline constexpr std::int64_t MAX_CACHE_BYTES = 64LL * 1024 * 1024 * 1024;
// A read that sees no piece arrive for this long fails (the swarm is gone or stuck); the
// player gets an error instead of a request that never ends.
inline constexpr int READ_STALL_MS = 30000;
// No metadata within this time: the link is given up (tavlo-cli stream --timeout default).
inline constexpr int METADATA_TIMEOUT_MS = 60000;
// Piece priorities settle after the metadata within this time, else the engine goes on.
inline constexpr int FILE_PRIORITY_SETTLE_MS = 5000;
// How far ahead of each reader pieces are fetched before the rest: a few seconds of a
// high-rate film.
inline constexpr std::int64_t READ_AHEAD_BYTES = 16LL * 1024 * 1024;
// Pieces of one reader's window, whatever the piece size.
inline constexpr int MAX_WINDOW_PIECES = 64;
// The first and last pieces of the file are fetched early (at least one each): players read
// the head and then the index at the tail (MP4 moov, MKV cues) before they play. Kept
// small: pieces with deadlines are requested in no particular order, so a large prefetch
// would delay the player's own first read.
inline constexpr std::int64_t HEAD_PREFETCH_BYTES = 256 * 1024;
inline constexpr std::int64_t TAIL_PREFETCH_BYTES = 512 * 1024;
// Deadlines are spread this far apart in the order the pieces are wanted, and no further
// than the horizon.
inline constexpr int DEADLINE_STEP_MS = 100;
inline constexpr int DEADLINE_HORIZON_MS = 5000;
// A .torrent file is metadata of a few hundred kilobytes; one beyond this is refused unread.
inline constexpr std::int64_t MAX_TORRENT_FILE_BYTES = 16 * 1024 * 1024;
// Trackers and peers taken from one link (the hosts file adds its own).
inline constexpr int MAX_LINK_TRACKERS = 32;
inline constexpr int MAX_LINK_PEERS = 32;
// A magnet link longer than this is not one.
inline constexpr std::size_t MAX_LINK_BYTES = 16 * 1024;
// Bytes one HTTP body write hands the socket at a time.
inline constexpr std::int64_t HTTP_CHUNK_BYTES = 256 * 1024;
// A paused player stops reading; its connection is kept this long before the write fails.
inline constexpr int HTTP_WRITE_TIMEOUT_S = 600;
// Removing a torrent with its files waits this long for libtorrent's disk thread.
inline constexpr int REMOVE_WAIT_MS = 10000;

}  // namespace tavlo::stream
