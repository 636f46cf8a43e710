// What feeds the built-in player for a torrent: the play engine opened on a magnet, a local
// .torrent or one fetched from the web, and the lines a user reads while it waits or when it
// fails. No Qt here.
#pragma once

#include <functional>
#include <string>

#include "stream/stream.h"

namespace tavlo {

// Opens `link` (UTF-8; a magnet, a .torrent path or file:// address, or an http(s) address
// of a .torrent) in the play engine and waits for its metadata. A fetched .torrent is kept
// only while it is opened. Blocks: call it on a worker.
stream::Opened open_film(const std::string& link, const stream::OpenOptions& options);

// The line shown while the engine waits: before the metadata, the seconds waited of the
// bound and the peers; after it, the peers, the download rate and how much of the file's
// start is here.
std::string waiting_text(const stream::Status& status, int waited_s);

// The line for a failure of the engine; "" for one that was asked for (a stop, a newer play).
std::string failure_text(stream::Failure failure);

}  // namespace tavlo
