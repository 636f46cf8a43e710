// The engine: one libtorrent session for the process, its alert thread, the open streams
// and their readers. Reads wait for exactly the pieces they need; those pieces get piece
// deadlines spread over the next moments, the newest reader's first, then the first and
// last pieces of the file; the window ahead of each reader gets a raised priority, the rest
// of the file the lowest. Deadlines are absolute times, so a piece that already has one is
// left alone unless it is needed much sooner; a reader that jumps (a seek outside every
// deadline) clears them all first, which also makes libtorrent cancel the requests queued
// for anything else, and keeps the deadlines to itself until its read is served.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "stream/cache.h"
#include "stream/internal.h"
#include "stream/link.h"
#include "web/percent.h"

namespace tavlo::stream {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a waiting caller looks at its stop predicate and at libtorrent's own view.
constexpr milliseconds LOOK_EVERY{100};
constexpr milliseconds ASK_LIBTORRENT_EVERY{1000};
// A deadline that is already this close to what is wanted is not set again (setting it
// again would only move it later).
constexpr milliseconds DEADLINE_SLACK{1000};
// The windows ahead of the readers: above the rest of the file, below any deadline.
constexpr lt::download_priority_t WINDOW_PRIORITY{6};

struct Reader {
  std::uint64_t seq = 0;      // opening order: the newest wins
  std::int64_t pos = 0;       // the next byte it wants
  std::int64_t need_end = 0;  // while waiting: one past the last byte of the read
  bool waiting = false;
  bool fresh = true;          // before its first read is served: a new position (a seek)
};

struct Stream {
  StreamId id = 0;
  lt::torrent_handle h;
  lt::info_hash_t ih;
  std::string dir;
  bool magnet = false;
  std::condition_variable cv;

  bool metadata = false;       // metadata_received_alert (or known from the start)
  bool file_prio_done = false;  // file_prio_alert
  bool ready = false;           // file chosen, priorities set: reads and status work
  bool closing = false;
  bool removed = false;         // libtorrent let go of the torrent and its files
  bool had_peers = false;

  int file_index = -1;
  std::string file_name;
  std::string file_path;  // on disk
  std::int64_t file_offset = 0, size = 0;
  int piece_len = 0, first_piece = 0, last_piece = -1;
  std::vector<char> have;  // by torrent piece
  std::uint64_t progress = 0;  // pieces finished so far
  std::vector<int> prefetch;   // head and tail pieces, until they are here
  std::map<int, Clock::time_point> deadlines;  // what we set and when it falls due
  std::set<int> raised;                        // window pieces at WINDOW_PRIORITY
  std::map<std::uint64_t, Reader> readers;
  std::uint64_t next_reader = 1;
  std::uint64_t focus = 0;  // a reader that jumped, until its read is served

  std::string token, url;
  Failure failure = Failure::none;
  std::string error;

  bool has(int p) const { return p >= 0 && p < static_cast<int>(have.size()) && have[p]; }
  int piece_of(std::int64_t byte) const { return static_cast<int>((file_offset + byte) / piece_len); }
};

struct Engine {
  std::mutex mu;
  Config config;
  bool configured = false;
  bool running = false;
  bool loopback_only = true;
  std::shared_ptr<lt::session> ses;
  std::thread alert_thread;
  bool quit = false;
  ProcessCache cache;
  int port = 0;
  std::map<StreamId, std::shared_ptr<Stream>> streams;
  std::vector<std::shared_ptr<Stream>> removing;  // closed, waiting for libtorrent
  std::condition_variable removed_cv;
  StreamId next_id = 1;
};

Engine& engine() {
  static Engine* e = new Engine;  // never destroyed: callers may run during exit
  return *e;
}

std::string hex_to_bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string random_token() {
  std::random_device rd;
  static const char* digits = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 32; ++i) t.push_back(digits[rd() % 16]);
  return t;
}

// Every interface of `listen` ("127.0.0.1:0,[::1]:0") is a loopback address.
bool listens_on_loopback_only(const std::string& listen) {
  std::size_t pos = 0;
  bool any = false;
  while (pos <= listen.size()) {
    std::size_t comma = listen.find(',', pos);
    if (comma == std::string::npos) comma = listen.size();
    std::string item = listen.substr(pos, comma - pos);
    pos = comma + 1;
    item.erase(0, item.find_first_not_of(' '));
    if (item.empty()) continue;
    std::string host = item.substr(0, item.rfind(':'));
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!is_loopback_host(host)) return false;
    any = true;
  }
  return any;
}

lt::settings_pack session_settings(const StreamHosts& swarm, bool loopback_only) {
  lt::settings_pack sp;
  // On loopback the swarm stays on loopback whatever else the file says: discovery would
  // reach (or resolve names) outside 127.0.0.0/8.
  sp.set_bool(lt::settings_pack::enable_dht, swarm.dht && !loopback_only);
  sp.set_bool(lt::settings_pack::enable_lsd, swarm.lsd && !loopback_only);
  sp.set_bool(lt::settings_pack::enable_upnp, swarm.upnp && !loopback_only);
  sp.set_bool(lt::settings_pack::enable_natpmp, swarm.natpmp && !loopback_only);
  if (!(swarm.dht && !loopback_only)) sp.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
  sp.set_str(lt::settings_pack::listen_interfaces, swarm.listen.empty() ? "127.0.0.1:0" : swarm.listen);
  sp.set_int(lt::settings_pack::alert_mask, lt::alert_category::status | lt::alert_category::error |
                                                lt::alert_category::piece_progress | lt::alert_category::storage);
  // A dropped piece_finished_alert would leave a read waiting for the next look at
  // libtorrent; the queue is large enough that it does not happen.
  sp.set_int(lt::settings_pack::alert_queue_size, 100000);
  sp.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // A torrent with every wanted piece here stays connected: a seek may want more at once.
  sp.set_bool(lt::settings_pack::close_redundant_connections, false);
  // Ending the process waits at most this long for trackers to hear "stopped".
  sp.set_int(lt::settings_pack::stop_tracker_timeout, 1);
  sp.set_str(lt::settings_pack::user_agent, "Tavlo/1.0");
  return sp;
}

void notify_all_streams(Engine& e) {
  for (auto& [id, s] : e.streams) s->cv.notify_all();
}

std::shared_ptr<Stream> stream_of(Engine& e, const lt::torrent_handle& h) {
  for (auto& [id, s] : e.streams)
    if (s->h == h) return s;
  return nullptr;
}

void handle_alert(Engine& e, lt::alert* a) {
  if (auto* p = lt::alert_cast<lt::piece_finished_alert>(a)) {
    if (auto s = stream_of(e, p->handle)) {
      const int piece = static_cast<int>(p->piece_index);
      if (piece >= static_cast<int>(s->have.size())) s->have.resize(static_cast<std::size_t>(piece) + 1, 0);
      s->have[static_cast<std::size_t>(piece)] = 1;
      s->deadlines.erase(piece);
      s->raised.erase(piece);
      s->had_peers = true;
      ++s->progress;
      s->cv.notify_all();
    }
  } else if (auto* m = lt::alert_cast<lt::metadata_received_alert>(a)) {
    if (auto s = stream_of(e, m->handle)) {
      s->metadata = true;
      s->cv.notify_all();
    }
  } else if (auto* f = lt::alert_cast<lt::file_prio_alert>(a)) {
    if (auto s = stream_of(e, f->handle)) {
      s->file_prio_done = true;
      s->cv.notify_all();
    }
  } else if (auto* te = lt::alert_cast<lt::torrent_error_alert>(a)) {
    if (auto s = stream_of(e, te->handle)) {
      s->failure = Failure::storage;
      s->error = "the torrent failed: " + te->error.message();
      s->cv.notify_all();
    }
  } else if (auto* fe = lt::alert_cast<lt::file_error_alert>(a)) {
    if (auto s = stream_of(e, fe->handle)) {
      s->failure = Failure::storage;
      s->error = "the cache file failed: " + fe->error.message();
      s->cv.notify_all();
    }
  } else if (auto* d = lt::alert_cast<lt::torrent_deleted_alert>(a)) {
    for (auto& s : e.removing)
      if (s->ih == d->info_hashes) s->removed = true;
    e.removed_cv.notify_all();
  } else if (auto* df = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) {
    for (auto& s : e.removing)
      if (s->ih == df->info_hashes) s->removed = true;
    e.removed_cv.notify_all();
  } else if (auto* r = lt::alert_cast<lt::torrent_removed_alert>(a)) {
    // Without metadata there is no storage and no deleted alert to wait for.
    for (auto& s : e.removing)
      if (s->ih == r->info_hashes && !s->metadata) s->removed = true;
    e.removed_cv.notify_all();
  }
}

void alert_loop(std::shared_ptr<lt::session> ses) {
  Engine& e = engine();
  std::vector<lt::alert*> alerts;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(e.mu);
      if (e.quit) return;
    }
    ses->wait_for_alert(milliseconds(250));
    ses->pop_alerts(&alerts);
    std::lock_guard<std::mutex> lock(e.mu);
    for (lt::alert* a : alerts) handle_alert(e, a);
  }
}

// Caller holds e.mu.
bool ensure_started(Engine& e, std::string* why) {
  if (e.running) return true;
  if (!e.configured) {
    e.config.swarm = load_hosts().stream;
    e.config.limits = Limits{};
  }
  const std::string root = e.config.cache_root.empty() ? default_cache_root() : e.config.cache_root;
  if (root.empty()) {
    *why = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
    return false;
  }
  if (!claim_process_cache(root, &e.cache, why)) return false;
  const Limits& l = e.config.limits;
  if (!detail::server_start(std::max(1, l.max_streams) * std::max(1, l.max_readers) + 8, &e.port, why)) {
    release_process_cache(&e.cache);
    return false;
  }
  e.loopback_only = listens_on_loopback_only(e.config.swarm.listen.empty() ? "127.0.0.1:0" : e.config.swarm.listen);
  try {
    lt::session_params params(session_settings(e.config.swarm, e.loopback_only));
    // Reads go to the cache file itself once a piece is reported. The default disk back end
    // hashes blocks from its store buffer and may report a piece before its bytes reach the
    // file; this one writes each block to the file before the piece is hashed.
    params.disk_io_constructor = lt::posix_disk_io_constructor;
    e.ses = std::make_shared<lt::session>(std::move(params));
  } catch (const std::exception& ex) {
    detail::server_stop();
    release_process_cache(&e.cache);
    *why = std::string("the torrent session did not start: ") + ex.what();
    return false;
  }
  if (e.loopback_only) {
    lt::ip_filter filter;
    filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), lt::ip_filter::blocked);
    filter.add_rule(lt::make_address("127.0.0.0"), lt::make_address("127.255.255.255"), 0);
    filter.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                    lt::ip_filter::blocked);
    filter.add_rule(lt::make_address("::1"), lt::make_address("::1"), 0);
    e.ses->set_ip_filter(filter);
  }
  e.quit = false;
  e.alert_thread = std::thread(alert_loop, e.ses);
  e.running = true;
  return true;
}

// libtorrent throws when a handle's torrent is gone (a close meanwhile): that reads as
// "nothing there".
template <typename F>
bool guarded(F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

lt::torrent_status status_of(const lt::torrent_handle& h) {
  lt::torrent_status st;
  guarded([&] { st = h.status({}); });
  return st;
}

// ---- deadlines ----------------------------------------------------------------------------

// The pieces that get deadlines, most urgent first: every waiting reader's read (newest
// first), then the head and tail of the file.
std::vector<int> urgent(const Stream& s, const std::vector<const Reader*>& newest_first) {
  std::vector<int> order;
  std::set<int> seen;
  auto add = [&](int p) {
    if (p < s.first_piece || p > s.last_piece || s.has(p)) return;
    if (seen.insert(p).second) order.push_back(p);
  };
  for (const Reader* r : newest_first)
    if (r->waiting && r->need_end > r->pos)
      for (int p = s.piece_of(r->pos); p <= s.piece_of(r->need_end - 1); ++p) add(p);
  for (int p : s.prefetch) add(p);
  return order;
}

// The windows ahead of the readers: a raised priority, no deadline. Every piece with a
// deadline gets the top priority and libtorrent requests those in no particular order, so
// deadlines on a whole window would let it come before the read that waits.
std::set<int> windows(const Stream& s, const std::vector<const Reader*>& readers) {
  std::set<int> w;
  for (const Reader* r : readers) {
    if (r->pos >= s.size) continue;
    const std::int64_t end = std::min(s.size, r->pos + READ_AHEAD_BYTES);
    const int last = std::min(s.piece_of(end - 1), s.piece_of(r->pos) + MAX_WINDOW_PIECES - 1);
    for (int p = s.piece_of(r->pos); p <= last; ++p)
      if (!s.has(p)) w.insert(p);
  }
  return w;
}

// The pieces a reader's current read needs, and the window ahead of it.
void immediate_pieces(const Stream& s, const Reader& r, std::vector<int>* out) {
  if (!r.waiting || r.need_end <= r.pos) return;
  for (int p = s.piece_of(r.pos); p <= s.piece_of(r.need_end - 1); ++p)
    if (!s.has(p)) out->push_back(p);
}

// Caller holds e.mu; the stream is ready.
void schedule(Stream& s) {
  if (!s.ready || s.closing) return;
  std::vector<const Reader*> readers;
  for (auto& [id, r] : s.readers) readers.push_back(&r);
  std::sort(readers.begin(), readers.end(), [](const Reader* a, const Reader* b) { return a->seq > b->seq; });

  // A jump: the newest waiting reader starts somewhere none of whose pieces has a deadline
  // yet (a seek; a reader reading on in order never jumps). Until
  // its read is served, it alone has deadlines: everything else is released, which makes
  // libtorrent cancel the requests already queued for it (they would come first).
  const Reader* newest = nullptr;
  for (const Reader* r : readers)
    if (r->waiting) {
      newest = r;
      break;
    }
  std::vector<int> need;
  if (newest) immediate_pieces(s, *newest, &need);
  bool covered = false;
  for (int p : need) covered = covered || s.deadlines.count(p) > 0;
  const bool jump = newest && newest->fresh && !need.empty() && !covered;
  if (jump) s.focus = newest->seq;
  if (s.focus && (!newest || newest->seq != s.focus || need.empty())) s.focus = 0;

  const std::vector<int> order = s.focus ? need : urgent(s, readers);
  const std::set<int> in_order(order.begin(), order.end());
  std::set<int> window;
  if (!s.focus)
    for (int p : windows(s, readers))
      if (!in_order.count(p)) window.insert(p);

  std::set<int> reset;  // libtorrent drops these to the low priority
  for (auto it = s.deadlines.begin(); it != s.deadlines.end();) {
    if (jump || !in_order.count(it->first)) {
      if (!s.has(it->first)) {
        guarded([&] { s.h.reset_piece_deadline(lt::piece_index_t(it->first)); });
        reset.insert(it->first);
      }
      it = s.deadlines.erase(it);
    } else {
      ++it;
    }
  }
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int ms = static_cast<int>(std::min<std::size_t>(i * DEADLINE_STEP_MS, DEADLINE_HORIZON_MS));
    const Clock::time_point due = now + milliseconds(ms);
    auto it = s.deadlines.find(order[i]);
    if (it != s.deadlines.end() && it->second <= due + DEADLINE_SLACK) continue;
    guarded([&] { s.h.set_piece_deadline(lt::piece_index_t(order[i]), ms); });
    s.deadlines[order[i]] = due;
  }
  for (auto it = s.raised.begin(); it != s.raised.end();) {
    if (window.count(*it)) {
      ++it;
      continue;
    }
    if (!s.has(*it) && !s.deadlines.count(*it))
      guarded([&] { s.h.piece_priority(lt::piece_index_t(*it), lt::low_priority); });
    it = s.raised.erase(it);
  }
  for (int p : window) {
    if (s.raised.count(p) && !reset.count(p)) continue;
    guarded([&] { s.h.piece_priority(lt::piece_index_t(p), WINDOW_PRIORITY); });
    s.raised.insert(p);
  }
}

// Bytes of the file inside piece p.
std::int64_t file_bytes_of_piece(const Stream& s, int p) {
  const std::int64_t a = std::max<std::int64_t>(static_cast<std::int64_t>(p) * s.piece_len, s.file_offset);
  const std::int64_t b = std::min<std::int64_t>(static_cast<std::int64_t>(p + 1) * s.piece_len, s.file_offset + s.size);
  return std::max<std::int64_t>(0, b - a);
}

// Why a wait without progress ended, from the peers libtorrent has now (no lock held).
Failure stall_reason(const std::shared_ptr<Stream>& s, bool had_peers, int* peers) {
  const lt::torrent_status st = status_of(s->h);
  *peers = st.num_peers;
  if (st.num_peers > 0) return Failure::stalled;
  return had_peers ? Failure::peer_gone : Failure::no_peers;
}

void fail(Stream& s, Failure f, const std::string& why) {
  s.failure = f;
  s.error = why;
}

// Removes the torrent with its files and the stream's folder. No lock held.
void finish_close(Engine& e, const std::shared_ptr<Stream>& s, const std::shared_ptr<lt::session>& ses) {
  if (ses && s->h.is_valid()) {
    guarded([&] { ses->remove_torrent(s->h, lt::session::delete_files); });
    std::unique_lock<std::mutex> lock(e.mu);
    e.removed_cv.wait_for(lock, milliseconds(REMOVE_WAIT_MS), [&] { return s->removed || !e.running; });
    e.removing.erase(std::remove(e.removing.begin(), e.removing.end(), s), e.removing.end());
  } else {
    std::lock_guard<std::mutex> lock(e.mu);
    e.removing.erase(std::remove(e.removing.begin(), e.removing.end(), s), e.removing.end());
  }
  remove_tree(s->dir);
}

// Reads the .torrent file (bounded) into metadata; "" error when it is one.
std::shared_ptr<lt::torrent_info> load_torrent(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::string data;
  data.resize(static_cast<std::size_t>(MAX_TORRENT_FILE_BYTES) + 1);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (static_cast<std::int64_t>(data.size()) > MAX_TORRENT_FILE_BYTES) {
    *why = "the .torrent file is larger than any torrent's metadata: " + path;
    return nullptr;
  }
  lt::error_code ec;
  auto ti = std::make_shared<lt::torrent_info>(lt::span<char const>(data.data(), static_cast<std::ptrdiff_t>(data.size())),
                                               ec, lt::from_span);
  if (ec) {
    *why = "not a .torrent file (" + ec.message() + "): " + path;
    return nullptr;
  }
  return ti;
}

// The largest file of the torrent (not a pad file).
int largest_file(const lt::torrent_info& ti) {
  const lt::file_storage& fs = ti.files();
  int best = -1;
  std::int64_t best_size = -1;
  for (lt::file_index_t i : fs.file_range()) {
    if (fs.pad_file_at(i)) continue;
    if (fs.file_size(i) > best_size) {
      best_size = fs.file_size(i);
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::vector<lt::download_priority_t> file_priorities(const lt::torrent_info& ti, int chosen) {
  // The chosen file at the lowest priority that still downloads: the pieces a reader
  // needs get deadlines (the top priority); the rest comes when nothing else is wanted, and
  // the torrent never counts as finished (a finished torrent loses its seeds).
  std::vector<lt::download_priority_t> prios(static_cast<std::size_t>(ti.num_files()), lt::dont_download);
  prios[static_cast<std::size_t>(chosen)] = lt::low_priority;
  return prios;
}

}  // namespace

const char* failure_name(Failure f) {
  switch (f) {
    case Failure::none: return "none";
    case Failure::bad_link: return "bad link";
    case Failure::engine: return "engine failure";
    case Failure::too_many_streams: return "too many streams";
    case Failure::stopped: return "stopped";
    case Failure::metadata_timeout: return "metadata time-out";
    case Failure::cache_full: return "cache full";
    case Failure::no_peers: return "no peers";
    case Failure::peer_gone: return "peer gone";
    case Failure::stalled: return "stalled";
    case Failure::superseded: return "superseded";
    case Failure::storage: return "storage failure";
    case Failure::closed: return "closed";
  }
  return "?";
}

bool stream_configure(const Config& config) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mu);
  if (e.running) return false;
  e.config = config;
  e.configured = true;
  return true;
}

std::string stream_cache_folder() {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mu);
  return e.running ? e.cache.dir : "";
}

Opened stream_open(const std::string& text, const OpenOptions& options) {
  Engine& e = engine();
  Opened out;
  auto failed = [&](Failure f, const std::string& why) {
    out = Opened{};
    out.failure = f;
    out.error = why;
    return out;
  };
  Link link;
  std::string why;
  if (!parse_link(text, &link, &why)) return failed(Failure::bad_link, why);
  std::shared_ptr<lt::torrent_info> ti;
  if (!link.magnet && !(ti = load_torrent(link.torrent_path, &why))) return failed(Failure::bad_link, why);

  auto s = std::make_shared<Stream>();
  std::shared_ptr<lt::session> ses;
  lt::add_torrent_params atp;
  {
    std::lock_guard<std::mutex> lock(e.mu);
    if (!ensure_started(e, &why)) return failed(Failure::engine, why);
    if (static_cast<int>(e.streams.size()) >= e.config.limits.max_streams)
      return failed(Failure::too_many_streams,
                    "already " + std::to_string(e.streams.size()) + " streams open (the most at once)");
    s->id = e.next_id++;
    s->dir = e.cache.dir + "/" + std::to_string(s->id);
    ses = e.ses;
    // Trackers and peers of the link, then of the hosts file; on loopback only loopback ones
    // (a name is never resolved: the lookup itself would leave the machine).
    std::vector<std::string> trackers = link.trackers, peers = link.peers;
    trackers.insert(trackers.end(), e.config.swarm.trackers.begin(), e.config.swarm.trackers.end());
    peers.insert(peers.end(), e.config.swarm.peers.begin(), e.config.swarm.peers.end());
    for (const std::string& t : trackers)
      if (!e.loopback_only || is_loopback_host(url_host(t))) atp.trackers.push_back(t);
    for (const std::string& p : peers) {
      std::string host;
      int port = 0;
      if (!split_host_port(p, &host, &port)) continue;
      if (host == "localhost") host = "127.0.0.1";
      lt::error_code ec;
      const lt::address addr = lt::make_address(host, ec);
      if (ec || (e.loopback_only && !is_loopback_host(host))) continue;
      atp.peers.emplace_back(addr, static_cast<unsigned short>(port));
    }
    if (e.loopback_only) atp.flags |= lt::torrent_flags::disable_dht | lt::torrent_flags::disable_lsd |
                                      lt::torrent_flags::disable_pex;
  }
  atp.save_path = s->dir;
  atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  if (link.magnet) {
    s->magnet = true;
    const std::string raw = hex_to_bytes(link.info_hash);
    atp.info_hashes.v1 = lt::sha1_hash(raw.data());
    atp.name = link.name;
  } else {
    // What a .torrent names beyond loopback is dropped the same way, web seeds included.
    std::vector<lt::announce_entry> kept;
    bool loopback_only;
    {
      std::lock_guard<std::mutex> lock(e.mu);
      loopback_only = e.loopback_only;
    }
    for (const lt::announce_entry& t : ti->trackers())
      if (!loopback_only || is_loopback_host(url_host(t.url))) kept.push_back(t);
    ti->clear_trackers();
    for (const lt::announce_entry& t : kept) ti->add_tracker(t.url, t.tier);
    if (loopback_only) ti->set_web_seeds({});
    const int chosen = largest_file(*ti);
    if (chosen < 0) return failed(Failure::bad_link, "the torrent has no file");
    atp.file_priorities = file_priorities(*ti, chosen);
    atp.ti = ti;
  }

  lt::error_code ec;
  lt::torrent_handle h = ses->add_torrent(std::move(atp), ec);
  if (ec) return failed(ec == lt::errors::duplicate_torrent ? Failure::engine : Failure::bad_link,
                        "the torrent could not be added: " + ec.message());
  lt::info_hash_t ih;
  guarded([&] { ih = h.info_hashes(); });
  {
    std::lock_guard<std::mutex> lock(e.mu);
    s->h = h;
    s->ih = ih;
    s->metadata = !link.magnet;
    s->file_prio_done = !link.magnet;
    e.streams[s->id] = s;
  }
  if (options.on_added) options.on_added(s->id);

  auto give_up = [&](Failure f, const std::string& reason) {
    stream_close(s->id);
    return failed(f, reason);
  };
  // Waits until `done` holds (under the lock), the stop predicate fires, the stream closes
  // or `bound` passes; `ask` runs without the lock every second (libtorrent's own view, in
  // case an alert was missed).
  auto wait_for = [&](const std::function<bool()>& done, milliseconds bound,
                      const std::function<void()>& ask) -> Failure {
    const Clock::time_point until = Clock::now() + bound;
    Clock::time_point next_ask = Clock::now() + ASK_LIBTORRENT_EVERY;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(e.mu);
        s->cv.wait_for(lock, LOOK_EVERY, [&] { return done() || s->closing; });
        if (s->closing) return Failure::closed;
        if (done()) return Failure::none;
        if (s->failure == Failure::storage) return Failure::storage;
      }
      if (options.stop && options.stop()) return Failure::stopped;
      if (Clock::now() >= until) return Failure::metadata_timeout;
      if (ask && Clock::now() >= next_ask) {
        ask();
        next_ask = Clock::now() + ASK_LIBTORRENT_EVERY;
      }
    }
  };

  const milliseconds meta_bound(std::max(0, options.metadata_timeout_ms));
  Failure f = wait_for([&] { return s->metadata; }, meta_bound, [&] {
    const lt::torrent_status st = status_of(h);
    std::lock_guard<std::mutex> lock(e.mu);
    if (st.num_peers > 0) s->had_peers = true;
    if (st.has_metadata) s->metadata = true;
  });
  if (f == Failure::metadata_timeout) {
    int peers = 0;
    const Failure r = stall_reason(s, s->had_peers, &peers);
    return give_up(Failure::metadata_timeout,
                   "no metadata within " + std::to_string(meta_bound.count() / 1000.0).substr(0, 5) + " s (" +
                       (r == Failure::no_peers ? "no peers" : std::to_string(peers) + " peers") + ")");
  }
  if (f == Failure::stopped) return give_up(f, "stopped before the metadata arrived");
  if (f != Failure::none) return give_up(f, f == Failure::closed ? "closed while opening" : s->error);

  std::shared_ptr<const lt::torrent_info> info;
  guarded([&] { info = h.torrent_file(); });
  if (!info) return give_up(Failure::engine, "the metadata went away");
  const int chosen = largest_file(*info);
  if (chosen < 0) return give_up(Failure::bad_link, "the torrent has no file");
  if (link.magnet) {
    guarded([&] { h.prioritize_files(file_priorities(*info, chosen)); });
    // Piece deadlines set before the file priorities land would be overwritten by them.
    f = wait_for([&] { return s->file_prio_done; }, milliseconds(FILE_PRIORITY_SETTLE_MS), nullptr);
    if (f == Failure::stopped || f == Failure::closed || f == Failure::storage)
      return give_up(f, f == Failure::stopped ? "stopped while opening" : "closed while opening");
  }

  const lt::file_storage& fs = info->files();
  const lt::file_index_t fi(chosen);
  {
    std::lock_guard<std::mutex> lock(e.mu);
    s->file_index = chosen;
    s->file_name = std::string(fs.file_name(fi));
    s->file_path = s->dir + "/" + fs.file_path(fi);
    s->file_offset = fs.file_offset(fi);
    s->size = fs.file_size(fi);
    s->piece_len = info->piece_length();
    if (s->size <= 0 || s->piece_len <= 0) {
      s->closing = true;  // nothing to serve
    } else {
      s->first_piece = s->piece_of(0);
      s->last_piece = s->piece_of(s->size - 1);
      if (static_cast<int>(s->have.size()) < info->num_pieces()) s->have.resize(static_cast<std::size_t>(info->num_pieces()), 0);
    }
  }
  if (s->size <= 0) return give_up(Failure::bad_link, "the torrent's largest file is empty");

  // The cache bound: the file may land there whole.
  {
    std::int64_t others = 0;
    std::int64_t limit;
    {
      std::lock_guard<std::mutex> lock(e.mu);
      for (auto& [id, o] : e.streams)
        if (o != s && o->ready) others += o->size;
      limit = e.config.limits.cache_bytes;
    }
    const long long room = free_bytes(s->dir.substr(0, s->dir.rfind('/')));
    if (others + s->size > limit)
      return give_up(Failure::cache_full, "the file (" + std::to_string(s->size) +
                                              " bytes) does not fit the cache bound of " + std::to_string(limit) +
                                              " bytes (" + std::to_string(others) + " taken)");
    if (room >= 0 && s->size > room)
      return give_up(Failure::cache_full, "the file (" + std::to_string(s->size) + " bytes) does not fit the " +
                                              std::to_string(room) + " bytes free in the cache folder");
  }

  std::lock_guard<std::mutex> lock(e.mu);
  if (s->closing) return failed(Failure::closed, "closed while opening");
  for (int p = s->first_piece; p <= s->piece_of(std::min(s->size, HEAD_PREFETCH_BYTES) - 1); ++p) s->prefetch.push_back(p);
  for (int p = s->piece_of(std::max<std::int64_t>(0, s->size - TAIL_PREFETCH_BYTES)); p <= s->last_piece; ++p)
    s->prefetch.push_back(p);
  s->ready = true;
  s->token = random_token();
  s->url = "http://127.0.0.1:" + std::to_string(e.port) + "/" + s->token + "/" + percent_encode(s->file_name, false);
  schedule(*s);
  out.id = s->id;
  out.url = s->url;
  out.file_name = s->file_name;
  out.file_size = s->size;
  return out;
}

Status stream_status(StreamId id) {
  Engine& e = engine();
  std::shared_ptr<Stream> s;
  Status st;
  {
    std::lock_guard<std::mutex> lock(e.mu);
    auto it = e.streams.find(id);
    if (it == e.streams.end()) return st;
    s = it->second;
  }
  const lt::torrent_status ts = status_of(s->h);
  std::lock_guard<std::mutex> lock(e.mu);
  st.open = !s->closing;
  st.has_metadata = s->metadata || ts.has_metadata;
  st.serving = s->ready && !s->closing;
  st.peers = ts.num_peers;
  st.readers = static_cast<int>(s->readers.size());
  if (ts.num_peers > 0) s->had_peers = true;
  st.download_rate = ts.download_payload_rate;
  st.file_size = s->size;
  if (s->ready) {
    bool contiguous = true;
    for (int p = s->first_piece; p <= s->last_piece; ++p) {
      if (!s->has(p)) {
        contiguous = false;
        continue;
      }
      const std::int64_t bytes = file_bytes_of_piece(*s, p);
      st.downloaded += bytes;
      if (contiguous) st.buffered_from_start += bytes;
      const std::int64_t from = std::max<std::int64_t>(0, static_cast<std::int64_t>(p) * s->piece_len - s->file_offset);
      if (!st.present.empty() && st.present.back().second == from) st.present.back().second = from + bytes;
      else st.present.emplace_back(from, from + bytes);
    }
  }
  st.failure = s->failure;
  st.error = s->error;
  return st;
}

void stream_close(StreamId id) {
  Engine& e = engine();
  std::shared_ptr<Stream> s;
  std::shared_ptr<lt::session> ses;
  {
    std::lock_guard<std::mutex> lock(e.mu);
    auto it = e.streams.find(id);
    if (it == e.streams.end()) return;
    s = it->second;
    e.streams.erase(it);
    s->closing = true;
    s->readers.clear();
    s->cv.notify_all();
    e.removing.push_back(s);
    ses = e.ses;
  }
  finish_close(e, s, ses);
}

void stream_shutdown() {
  Engine& e = engine();
  std::vector<StreamId> ids;
  {
    std::lock_guard<std::mutex> lock(e.mu);
    if (!e.running) return;
    for (auto& [id, s] : e.streams) ids.push_back(id);
  }
  for (StreamId id : ids) stream_close(id);
  detail::server_stop();
  std::shared_ptr<lt::session> ses;
  std::thread alerts;
  {
    std::lock_guard<std::mutex> lock(e.mu);
    e.quit = true;
    notify_all_streams(e);
    alerts = std::move(e.alert_thread);
    ses = std::move(e.ses);
  }
  if (alerts.joinable()) alerts.join();
  ses.reset();  // waits for libtorrent's threads (trackers hear "stopped" within its bound)
  std::lock_guard<std::mutex> lock(e.mu);
  release_process_cache(&e.cache);
  e.running = false;
  e.port = 0;
}

namespace detail {

bool find_served(const std::string& path, Served* out) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mu);
  for (auto& [id, s] : e.streams) {
    if (!s->ready || s->closing) continue;
    if (path == "/" + s->token + "/" + s->file_name) {
      out->id = id;
      out->size = s->size;
      out->file_name = s->file_name;
      return true;
    }
  }
  return false;
}

std::uint64_t reader_open(StreamId id) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mu);
  auto it = e.streams.find(id);
  if (it == e.streams.end() || !it->second->ready) return 0;
  Stream& s = *it->second;
  // Beyond the bound the oldest reader gives way: the newest is the one a user waits for.
  while (static_cast<int>(s.readers.size()) >= std::max(1, e.config.limits.max_readers)) s.readers.erase(s.readers.begin());
  const std::uint64_t rid = s.next_reader++;
  Reader& r = s.readers[rid];
  r.seq = rid;
  s.cv.notify_all();
  return rid;
}

void reader_close(StreamId id, std::uint64_t reader) {
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mu);
  auto it = e.streams.find(id);
  if (it == e.streams.end()) return;
  if (it->second->readers.erase(reader)) schedule(*it->second);
}

ReadResult reader_read(StreamId id, std::uint64_t reader, std::int64_t offset, std::size_t length,
                       std::string* out, const std::function<bool()>& stop) {
  Engine& e = engine();
  ReadResult res;
  std::shared_ptr<Stream> s;
  int stall_ms;
  auto failed = [&](Failure f, const std::string& why) {
    res.ok = false;
    res.failure = f;
    res.error = why;
    return res;
  };
  std::unique_lock<std::mutex> lock(e.mu);
  auto it = e.streams.find(id);
  if (it == e.streams.end() || !it->second->ready) return failed(Failure::closed, "the stream is closed");
  s = it->second;
  stall_ms = e.config.limits.read_stall_ms;
  if (offset < 0 || offset >= s->size || length == 0) {
    res.ok = true;
    return res;
  }
  const std::int64_t end = std::min<std::int64_t>(s->size, offset + static_cast<std::int64_t>(length));
  auto find_reader = [&]() -> Reader* {
    auto r = s->readers.find(reader);
    return r == s->readers.end() ? nullptr : &r->second;
  };
  if (Reader* r = find_reader()) {
    r->pos = offset;
    r->need_end = end;
    r->waiting = true;
  } else {
    return failed(Failure::superseded, "a newer reader took this one's place");
  }
  schedule(*s);
  const int first = s->piece_of(offset), last = s->piece_of(end - 1);
  auto missing = [&]() {
    for (int p = first; p <= last; ++p)
      if (!s->has(p)) return p;
    return -1;
  };
  Clock::time_point last_progress = Clock::now(), next_ask = Clock::now() + ASK_LIBTORRENT_EVERY;
  std::uint64_t seen_progress = s->progress;
  for (;;) {
    if (s->closing) return failed(Failure::closed, "the stream was closed");
    if (!find_reader()) return failed(Failure::superseded, "a newer reader took this one's place");
    if (s->failure == Failure::storage) return failed(Failure::storage, s->error);
    const int need = missing();
    if (need < 0) break;
    s->cv.wait_for(lock, LOOK_EVERY);
    if (s->progress != seen_progress) {
      seen_progress = s->progress;
      last_progress = Clock::now();
    }
    if (stop || Clock::now() >= next_ask) {
      const bool ask = Clock::now() >= next_ask;
      lock.unlock();
      const bool stopped = stop && stop();
      bool now_has = false;
      int peers = 0;
      if (ask && !stopped) {
        guarded([&] { now_has = s->h.have_piece(lt::piece_index_t(need)); });
        peers = status_of(s->h).num_peers;
      }
      lock.lock();
      if (stopped) {
        if (Reader* r = find_reader()) r->waiting = false;
        return failed(Failure::stopped, "the reader went away");
      }
      if (ask) {
        next_ask = Clock::now() + ASK_LIBTORRENT_EVERY;
        if (peers > 0) s->had_peers = true;
        if (now_has && !s->has(need)) {  // an alert went missing
          if (need >= static_cast<int>(s->have.size())) s->have.resize(static_cast<std::size_t>(need) + 1, 0);
          s->have[static_cast<std::size_t>(need)] = 1;
          ++s->progress;
        }
      }
    }
    if (Clock::now() - last_progress > milliseconds(stall_ms)) {
      const bool had_peers = s->had_peers;
      lock.unlock();
      int peers = 0;
      const Failure why = stall_reason(s, had_peers, &peers);
      lock.lock();
      const std::string text = std::string(failure_name(why)) + ": nothing arrived for " +
                               std::to_string(stall_ms) + " ms (" + std::to_string(peers) + " peers)";
      fail(*s, why, text);
      if (Reader* r = find_reader()) r->waiting = false;
      schedule(*s);
      return failed(why, text);
    }
  }
  // The pieces are here, verified and in the file (see the disk back end chosen at start):
  // no one writes these bytes again. Each read opens the
  // file itself, so a close meanwhile never leaves it reading someone else's descriptor.
  const std::string path = s->file_path;
  lock.unlock();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    lock.lock();
    if (Reader* r = find_reader()) r->waiting = false;
    return failed(Failure::storage, "cannot open the cache file " + path + ": " + std::strerror(errno));
  }
  const std::size_t before = out->size();
  out->resize(before + static_cast<std::size_t>(end - offset));
  std::int64_t done = 0;
  bool ok = true;
  while (done < end - offset) {
    const ssize_t n = ::pread(fd, out->data() + before + done, static_cast<std::size_t>(end - offset - done), offset + done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ok = false;
      break;
    }
    done += n;
  }
  ::close(fd);
  lock.lock();
  if (Reader* r = find_reader()) {
    r->waiting = false;
    r->fresh = false;
    r->pos = end;
    r->need_end = end;
  }
  schedule(*s);
  if (!ok) {
    out->resize(before);
    return failed(Failure::storage, "the cache file is shorter than its pieces: " + s->file_path);
  }
  res.ok = true;
  return res;
}

}  // namespace detail

ReadResult stream_read(StreamId id, std::int64_t offset, std::size_t length, std::string* out,
                       const std::function<bool()>& stop) {
  const std::uint64_t reader = detail::reader_open(id);
  if (reader == 0) {
    ReadResult r;
    r.failure = Failure::closed;
    r.error = "no such stream";
    return r;
  }
  ReadResult r = detail::reader_read(id, reader, offset, length, out, stop);
  detail::reader_close(id, reader);
  return r;
}

}  // namespace tavlo::stream
