// The play engine's cache folder. Downloaded pieces live in the user's cache folder (XDG)
// under Tavlo's own folder, one folder per running process beside a lock file the process
// holds while it runs; what a crashed run left behind (a lock nobody holds) is removed by
// the next process that starts the engine, never the folder of one that still runs. No Qt.
#pragma once

#include <string>

namespace tavlo::stream {

// $XDG_CACHE_HOME (else $HOME/.cache) + "/tavlo/stream"; "" when neither is known.
std::string default_cache_root();

struct ProcessCache {
  std::string root;   // the cache root
  std::string dir;    // this process's folder in it
  std::string lock;   // its lock file, held through lock_fd
  int lock_fd = -1;
};

// Removes the stale folders of `root` (only names of ours: "tavlo-stream-…"), then makes
// this process's folder there and holds its lock. False with the reason when it cannot.
bool claim_process_cache(const std::string& root, ProcessCache* out, std::string* why);
// Removes the folder, then the lock file, and lets the lock go.
void release_process_cache(ProcessCache* cache);
// rm -rf without following links; true when nothing is left at `path`.
bool remove_tree(const std::string& path);
// Free bytes for an unprivileged user on the file system of `path` (-1 when unknown).
long long free_bytes(const std::string& path);

}  // namespace tavlo::stream
