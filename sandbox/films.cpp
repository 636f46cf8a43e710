// The substitute services' own films: a few short test patterns with a tone and their title
// drawn in, made once with Debian's ffmpeg into the state folder (the same bytes every time),
// their torrents, a loopback libtorrent session that seeds them and the tracker's answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <filesystem>
#include <fstream>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include "sandbox/internal.h"

// The process environment, handed unchanged to each child that run() starts.
extern char** environ;

namespace tavlo::sandbox {
namespace {

namespace fs = std::filesystem;

// Pieces of the films' torrents: small, so a seek is a short wait.
constexpr int kFilmPieceBytes = 256 * 1024;
// Tracker answers: peers listed per torrent at most, and how long an announce is kept.
constexpr std::size_t kMaxTrackerPeers = 50;
// Announces older than this are dropped the next time the same info-hash is announced, so a silent
// client stays listed for up to an hour.
constexpr double kTrackerPeerSeconds = 3600;
// Seconds between announces that each tracker answer asks clients to wait.
constexpr int kTrackerInterval = 60;

// Passed to drawtext only when the file exists and is not empty; otherwise ffmpeg picks its own
// font.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct FilmSpec {
  const char* file;
  const char* ext;
  const char* label;   // drawn in
  const char* source;  // lavfi video source
  int tone;            // Hz
  // Null entries are skipped, so a shorter option list ends at its first unset slot; all four
  // audio_codec entries are always passed.
  const char* video_codec[8];
  const char* audio_codec[4];
  bool subtitles;
  bool faststart;
};

// Assignment::film indexes this array, so reordering it changes which title carries which film and
// every info-hash that follows.
const FilmSpec kFilms[] = {
    {"tavlo-h264-aac.mp4", ".mp4", "Tavlo test film 1 - H.264 AAC MP4", "testsrc2", 440,
     {"-c:v", "libx264", "-preset", "veryfast", "-threads", "1", nullptr}, {"-c:a", "aac", "-b:a", "96k"}, false, true},
    {"tavlo-h264-ac3-subs.mkv", ".mkv", "Tavlo test film 2 - H.264 AC3 MKV", "testsrc", 660,
     {"-c:v", "libx264", "-preset", "veryfast", "-threads", "1", nullptr}, {"-c:a", "ac3", "-b:a", "128k"}, true, false},
    {"tavlo-hevc-aac.mp4", ".mp4", "Tavlo test film 3 - HEVC AAC MP4", "smptehdbars", 880,
     {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "pools=1:frame-threads=1:log-level=error", "-tag:v",
      "hvc1"},
     {"-c:a", "aac", "-b:a", "96k"}, false, true},
};
// The length of both lavfi inputs, so picture and tone end together.
constexpr int kFilmSeconds = 24;

// Written to subtitles.srt only for films whose subtitles flag is set, and muxed as the third
// input.
const char* const kSubtitles =
    "1\n00:00:01,000 --> 00:00:06,000\nTavlo 测试片 · 第一行字幕\n\n"
    "2\n00:00:07,000 --> 00:00:13,000\n这是内嵌的中文字幕（SRT）\n\n"
    "3\n00:00:14,000 --> 00:00:22,000\n画面、声音和字幕都来自 ffmpeg\n";

// Which catalogue titles carry which film: every variant of the two films the search tests
// and the README name, so the top result of "Inception" and of "星际穿越" on any site plays.
struct Assignment {
  const char* title_prefix;
  int film;
};
// Each prefix is matched against the start of catalogue names; a prefix that matches nothing just
// yields no torrent.
const Assignment kAssignments[] = {
    {"Inception.2010.1080p.BluRay", 0},
    {"[盗梦空间]Inception 2010 720p", 1},
    {"盗梦空间 2010 BD1080P", 2},
    {"星际穿越 2014 BD1080P", 0},
    {"[星际穿越]Interstellar 2014 720p", 1},
    {"Interstellar.2014.1080p.BluRay", 2},
};

// Runs a program, its output discarded; true when it exits 0.
bool run(const std::vector<std::string>& args) {
  // The pointers point into `args`, which outlives the spawn, so no copies are needed.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Only stdout and stderr are redirected; stdin stays inherited, which is why make_film also
  // passes -nostdin.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The child must not inherit blocked termination signals from a caller that waits for them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0]; a nonzero result means no child exists, so there is
  // nothing to wait for.
  const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  int ws = 0;
  // Retries only when a signal interrupts the wait.
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

long long file_size(const std::string& path) {
  struct stat st {};
  // A missing path or a non-regular file gives -1, an empty regular file gives 0, so callers test
  // for > 0.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

// A kept film is whole: the size written beside it when it was made, and ffprobe reads it.
bool kept_film_is_whole(const std::string& path) {
  const long long size = file_size(path);
  const auto recorded = read_file(path + ".size");
  // The .size text must equal the decimal size exactly: a 1234567-byte film needs "1234567" with
  // no newline. make_film writes it only after the rename, so a film cut short by a crash has no
  // matching record and is made again.
  if (size <= 0 || !recorded || *recorded != std::to_string(size)) return false;
  // Only ffprobe's exit status counts; its output is discarded.
  return run({"ffprobe", "-v", "error", "-show_entries", "format=duration", path});
}

bool make_film(const std::string& dir, const FilmSpec& f, std::string* error) {
  const std::string out = dir + "/" + f.file;
  // ffmpeg writes under a making- name, so the final name only ever holds a finished film.
  const std::string tmp = dir + "/making-" + f.file;
  const std::string secs = std::to_string(kFilmSeconds);
  // Input 0 is the lavfi pattern at 640x360 and 25 fps, input 1 the sine tone at 48 kHz, both
  // kFilmSeconds long.
  std::vector<std::string> a = {"ffmpeg", "-y", "-nostdin", "-hide_banner", "-loglevel", "error",
                                "-f", "lavfi", "-i", std::string(f.source) + "=size=640x360:rate=25:duration=" + secs,
                                "-f", "lavfi", "-i",
                                "sine=frequency=" + std::to_string(f.tone) + ":sample_rate=48000:duration=" + secs};
  if (f.subtitles) {
    if (!write_file_atomic(dir + "/subtitles.srt", kSubtitles, 0644)) {
      *error = "cannot write " + dir + "/subtitles.srt";
      return false;
    }
    // With a third input, the maps name one stream of each kind, so the output holds video, audio
    // and the subtitle track.
    a.insert(a.end(), {"-i", dir + "/subtitles.srt", "-map", "0:v", "-map", "1:a", "-map", "2:s"});
  }
  std::string draw = std::string("drawtext=text='") + f.label +
                     "':fontsize=28:fontcolor=white:box=1:boxcolor=black@0.6:x=(w-tw)/2:y=h-60";
  // substr(9) drops the nine characters of "drawtext=", giving
  // "drawtext=fontfile=<font>:text='...'".
  if (file_size(kFont) > 0) draw = std::string("drawtext=fontfile=") + kFont + ":" + draw.substr(9);
  a.insert(a.end(), {"-vf", draw, "-pix_fmt", "yuv420p"});
  for (const char* v : f.video_codec)
    if (v) a.push_back(v);
  for (const char* v : f.audio_codec) a.push_back(v);
  if (f.subtitles) a.insert(a.end(), {"-c:s", "srt", "-metadata:s:s:0", "language=chi", "-metadata:s:s:0", "title=中文"});
  // The same bytes on every machine and every run: the info-hashes stay what they were.
  a.insert(a.end(), {"-flags:v", "+bitexact", "-flags:a", "+bitexact", "-fflags", "+bitexact", "-map_metadata", "-1"});
  if (f.faststart) a.insert(a.end(), {"-movflags", "+faststart"});
  a.push_back(tmp);
  // An empty output counts as a failure as well, and the partial file is removed.
  if (!run(a) || file_size(tmp) <= 0) {
    fs::remove(tmp);
    *error = "ffmpeg could not make " + out + " (is Debian's ffmpeg installed?)";
    return false;
  }
  // The .size record is written after the rename; if it fails, the film stays but the next check
  // finds no record and makes it again.
  if (::rename(tmp.c_str(), out.c_str()) != 0 ||
      !write_file_atomic(out + ".size", std::to_string(file_size(out)), 0644)) {
    *error = "cannot keep " + out;
    return false;
  }
  return true;
}

// Two digits per byte, high nibble first: byte 0x3a gives "3A". Hashes stored here and those
// computed by the tracker both pass through it, so they compare as plain strings.
std::string hex_upper(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// A one-file v1 torrent named `name` over the bytes of `path` (piece hashes computed here,
// since the file on disk has another name).
bool make_torrent(const std::string& path, const std::string& name, const std::string& tracker, FilmTorrent* out,
                  std::string* error) {
  // The whole film is read into memory so each piece can be hashed from it.
  const auto data = read_file(path);
  if (!data || data->empty()) {
    *error = "cannot read " + path;
    return false;
  }
  lt::file_storage fs;
  // The torrent's single file takes the title's name, not the disk name, so the same film under
  // different titles gets different info-hashes.
  fs.add_file(name, static_cast<std::int64_t>(data->size()));
  lt::create_torrent ct(fs, kFilmPieceBytes, lt::create_torrent::v1_only);
  for (int p = 0; p < ct.num_pieces(); ++p) {
    const std::size_t at = static_cast<std::size_t>(p) * kFilmPieceBytes;
    // The last piece holds only what is left: a 600 KiB film has three pieces, the third 88 KiB.
    const std::size_t n = std::min<std::size_t>(kFilmPieceBytes, data->size() - at);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data->data() + at), n, digest);
    ct.set_hash(lt::piece_index_t(p), lt::sha1_hash(reinterpret_cast<const char*>(digest)));
  }
  // With an empty tracker the torrent has no announce URL.
  if (!tracker.empty()) ct.add_tracker(tracker);
  ct.set_creator("tavlo-sandbox");
  std::vector<char> buf;
  lt::bencode(std::back_inserter(buf), ct.generate());
  lt::error_code ec;
  // Parsing the bencoded bytes back both checks them and yields the info-hash.
  lt::torrent_info ti(lt::span<char const>(buf.data(), static_cast<std::ptrdiff_t>(buf.size())), ec, lt::from_span);
  if (ec) {
    *error = "the torrent of " + path + " is not valid: " + ec.message();
    return false;
  }
  out->name = name;
  out->size = static_cast<long long>(data->size());
  // The 20-byte v1 info-hash becomes the 40 upper-case hex digits used by the tracker and the
  // /torrents route.
  out->hash = hex_upper(ti.info_hashes().v1.to_string());
  out->torrent.assign(buf.begin(), buf.end());
  return true;
}

}  // namespace

bool prepare_films(const std::string& dir, const std::string& tracker, std::vector<FilmTorrent>* out,
                   std::string* error) {
  std::error_code ec;
  // A failure here is not reported directly; it shows up when make_film cannot write into the
  // folder.
  fs::create_directories(dir, ec);
  for (const FilmSpec& f : kFilms)
    if (!kept_film_is_whole(dir + "/" + f.file) && !make_film(dir, f, error)) return false;
  // `out` is cleared only once every film exists, so an early failure leaves it untouched.
  out->clear();
  for (const Assignment& a : kAssignments) {
    const Title* title = nullptr;
    for (const Title& t : catalogue())
      if (t.name.rfind(a.title_prefix, 0) == 0) title = &t;
    if (!title) continue;
    const FilmSpec& f = kFilms[a.film];
    FilmTorrent ft;
    ft.title = title->name;
    ft.file = f.file;
    if (!make_torrent(dir + "/" + f.file, title->name + f.ext, tracker, &ft, error)) return false;
    out->push_back(std::move(ft));
  }
  return true;
}

struct FilmSeeder::Impl {
  std::unique_ptr<lt::session> ses;
};

FilmSeeder::FilmSeeder() : impl_(std::make_unique<Impl>()) {}
FilmSeeder::~FilmSeeder() = default;

bool FilmSeeder::start(const std::string& dir, const std::vector<FilmTorrent>& films, const std::string& host,
                       int port, std::string* error) {
  lt::settings_pack sp;
  sp.set_str(lt::settings_pack::listen_interfaces, host + ":" + std::to_string(port));
  // Nothing of it reaches past loopback.
  sp.set_bool(lt::settings_pack::enable_dht, false);
  sp.set_bool(lt::settings_pack::enable_lsd, false);
  sp.set_bool(lt::settings_pack::enable_upnp, false);
  sp.set_bool(lt::settings_pack::enable_natpmp, false);
  sp.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
  sp.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // No alerts are queued, since nothing here reads them.
  sp.set_int(lt::settings_pack::alert_mask, 0);
  // A stop waits at most one second for its announce to the tracker.
  sp.set_int(lt::settings_pack::stop_tracker_timeout, 1);
  try {
    impl_->ses = std::make_unique<lt::session>(lt::session_params(sp));
  } catch (const std::exception& e) {
    *error = std::string("the seeding session did not start: ") + e.what();
    return false;
  }
  lt::ip_filter f;
  f.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), lt::ip_filter::blocked);
  f.add_rule(lt::make_address("127.0.0.0"), lt::make_address("127.255.255.255"), 0);
  impl_->ses->set_ip_filter(f);
  for (const FilmTorrent& ft : films) {
    lt::add_torrent_params atp;
    lt::error_code ec;
    atp.ti = std::make_shared<lt::torrent_info>(
        lt::span<char const>(ft.torrent.data(), static_cast<std::ptrdiff_t>(ft.torrent.size())), ec, lt::from_span);
    if (ec) {
      *error = "a film's torrent is not valid: " + ec.message();
      return false;
    }
    atp.save_path = dir;
    atp.renamed_files[lt::file_index_t(0)] = ft.file;  // the torrent names the title, the disk the film
    // Seed mode treats the files as complete, without hashing them up front.
    atp.flags |= lt::torrent_flags::seed_mode;
    // Not auto-managed and not paused, so session queueing never stops a film from seeding.
    atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    atp.flags |= lt::torrent_flags::disable_dht | lt::torrent_flags::disable_lsd | lt::torrent_flags::disable_pex;
    impl_->ses->add_torrent(std::move(atp), ec);
    if (ec) {
      *error = "a film's torrent could not be seeded: " + ec.message();
      return false;
    }
  }
  // Polls for up to about five seconds (5000 waits of 1 ms) until the session is listening.
  for (int i = 0; i < 5000 && impl_->ses->listen_port() == 0; ++i) ::usleep(1000);
  if (impl_->ses->listen_port() == 0) {
    *error = "the seeding session cannot listen on " + host + ":" + std::to_string(port) +
             " (is another sandbox running? try --ports-from)";
    return false;
  }
  return true;
}

// 0 before start and after stop, which tracker_answer reads as no seeder to list.
int FilmSeeder::port() const { return impl_->ses ? impl_->ses->listen_port() : 0; }

void FilmSeeder::stop() { impl_->ses.reset(); }

// ---- the tracker ----

std::string tracker_answer(Sandbox::Impl& s, const httplib::Request& req) {
  // The raw 20-byte info_hash is turned into hex to compare with FilmTorrent::hash.
  const std::string hash = hex_upper(req.get_param_value("info_hash"));
  // A missing or non-numeric port gives 0, and such a client is answered but not recorded.
  const int port = std::atoi(req.get_param_value("port").c_str());
  // Bencodes a string with its length prefix: "unknown torrent" becomes "15:unknown torrent".
  auto bencoded = [](const std::string& v) { return std::to_string(v.size()) + ":" + v; };
  bool known = false;
  for (const FilmTorrent& f : s.films) known = known || f.hash == hash;
  if (req.get_param_value("info_hash").size() != 20 || !known)
    return "d14:failure reason" + bencoded("unknown torrent") + "e";
  std::string peers;
  // Appends one compact peer: four address bytes in network order, then the port big-endian, so
  // 6881 (0x1AE1) adds 0x1A 0xE1. Anything but IPv4 or a port outside 1..65535 is left out.
  auto add = [&](const std::string& ip, int p) {
    in_addr a{};
    if (::inet_pton(AF_INET, ip.c_str(), &a) != 1 || p <= 0 || p > 65535) return;
    peers.append(reinterpret_cast<const char*>(&a.s_addr), 4);
    peers.push_back(static_cast<char>((p >> 8) & 0xFF));
    peers.push_back(static_cast<char>(p & 0xFF));
  };
  // The lock covers the announce lists and the seeder pointer, both guarded by mu.
  std::lock_guard<std::mutex> lock(s.mu);
  const double now = now_seconds();
  auto& list = s.announces[hash];
  for (auto it = list.begin(); it != list.end();)
    it = now - it->second > kTrackerPeerSeconds ? list.erase(it) : std::next(it);
  const std::string me = req.remote_addr + ":" + std::to_string(port);
  if (req.get_param_value("event") == "stopped") list.erase(me);
  else if (port > 0 && (list.size() < kMaxTrackerPeers || list.count(me))) list[me] = now;
  // The seeder is listed first, at the bind host, whenever it is listening.
  if (s.seeder && s.seeder->port() > 0) add(s.opt.bind_host, s.seeder->port());
  for (const auto& [peer, when] : list) {
    // The announcing client is never handed its own address.
    if (peer == me) continue;
    // The split is at the last colon, so the port is whatever follows it.
    const auto colon = peer.rfind(':');
    add(peer.substr(0, colon), std::atoi(peer.c_str() + colon + 1));
  }
  // For example "d8:intervali60e5:peers6:<six bytes>e" when only the seeder is listed.
  return "d8:intervali" + std::to_string(kTrackerInterval) + "e5:peers" + bencoded(peers) + "e";
}

void setup_tracker(Sandbox::Impl& s, httplib::Server& srv) {
  srv.Get("/announce", [&s](const httplib::Request& req, httplib::Response& res) {
    res.set_content(tracker_answer(s, req), "text/plain");
  });
  // The films' .torrent files, for players that want one: /torrents/<HASH>.torrent
  srv.Get(R"(/torrents/([0-9A-Fa-f]{40})\.torrent)", [&s](const httplib::Request& req, httplib::Response& res) {
    std::string want = req.matches[1];
    // Upper-cased so lower-case hex in the URL still matches the stored hashes.
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const FilmTorrent& f : s.films)
      if (f.hash == want) {
        res.set_content(f.torrent, "application/x-bittorrent");
        return;
      }
    res.status = 404;
    res.set_content("no such torrent\n", "text/plain");
  });
}

}  // namespace tavlo::sandbox
