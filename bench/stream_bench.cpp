// Time to the first byte of the play engine on a loopback swarm whose seeder is held to a
// fixed upload rate: at offset 0 after the address is known, and at 75 % right after that
// (a seek before that region was downloaded). Baseline, same swarm, same run: a plain
// libtorrent session downloading in order (sequential_download), timed from its metadata to
// the first piece, and from then to the piece at 75 %. A plain program, not Google
// Benchmark: each repetition is seconds of wall time on a fresh downloader.
//
//   stream_bench [--runs N] [--size MIB] [--rate KIB_PER_S] [--piece KIB]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>

#include "loopback_swarm.h"
#include "stream/stream.h"

namespace stream = tavlo::stream;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string spread(const std::vector<double>& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.0f (%.0f..%.0f)", median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return buf;
}

// Milliseconds from now to the first body byte of a GET with this Range (-1 on failure).
double first_byte_ms(const std::string& url, const std::string& range) {
  const std::string prefix = "http://127.0.0.1:";
  const auto slash = url.find('/', prefix.size());
  httplib::Client c("127.0.0.1", std::stoi(url.substr(prefix.size(), slash - prefix.size())));
  c.set_read_timeout(120);
  const Clock::time_point t = Clock::now();
  double got = -1;
  c.Get(url.substr(slash).c_str(), {{"Range", range}}, [&](const char*, std::size_t n) {
    if (n > 0 && got < 0) got = ms_since(t);
    return false;  // the first bytes are all we time; the client goes away
  });
  return got;
}

struct Times {
  double first = -1;  // to the first byte at 0, from the address (metadata)
  double seek = -1;   // to the first byte at 75 %, from the seek
};

Times engine_run(const std::string& magnet, std::int64_t size) {
  Times t;
  stream::OpenOptions o;
  o.metadata_timeout_ms = 60000;
  const stream::Opened opened = stream::stream_open(magnet, o);
  if (opened.id == 0) {
    std::fprintf(stderr, "open failed: %s\n", opened.error.c_str());
    return t;
  }
  t.first = first_byte_ms(opened.url, "bytes=0-");
  // The seek must land where nothing was downloaded yet, or it times nothing.
  const std::int64_t at = size * 3 / 4;
  for (const auto& [from, to] : stream::stream_status(opened.id).present)
    if (from <= at && at < to) {
      std::fprintf(stderr, "the 75 %% region was already here: this run's seek is not counted\n");
      stream::stream_close(opened.id);
      return t;
    }
  t.seek = first_byte_ms(opened.url, "bytes=" + std::to_string(at) + "-");
  stream::stream_close(opened.id);
  return t;
}

Times sequential_run(const std::string& magnet, const std::string& save, int piece_kib, std::int64_t size) {
  Times t;
  lt::settings_pack sp = tavlo::test::loopback_session_settings();
  sp.set_int(lt::settings_pack::alert_mask, lt::alert_category::status);
  lt::session ses{lt::session_params(sp)};
  tavlo::test::block_all_but_loopback(ses);
  lt::add_torrent_params atp = lt::parse_magnet_uri(magnet);
  atp.save_path = save;
  atp.flags |= lt::torrent_flags::sequential_download;
  atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  lt::torrent_handle h = ses.add_torrent(std::move(atp));
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(300);
  auto wait = [&](auto done) {
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  };
  if (!wait([&] { return h.status({}).has_metadata; })) return t;
  Clock::time_point start = Clock::now();
  if (!wait([&] { return h.have_piece(lt::piece_index_t(0)); })) return t;
  t.first = ms_since(start);
  start = Clock::now();
  const int at = static_cast<int>(size * 3 / 4 / (static_cast<std::int64_t>(piece_kib) * 1024));
  if (!wait([&] { return h.have_piece(lt::piece_index_t(at)); })) return t;
  t.seek = ms_since(start);
  ses.remove_torrent(h, lt::session::delete_files);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, size_mib = 64, rate_kib = 4096, piece_kib = 256;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--runs") runs = v;
    else if (a == "--size") size_mib = v;
    else if (a == "--rate") rate_kib = v;
    else if (a == "--piece") piece_kib = v;
  }
  char tmpl[] = "/tmp/tavlo-stream-benchXXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::int64_t size = static_cast<std::int64_t>(size_mib) * 1024 * 1024;
  tavlo::test::LoopbackSeeder seeder(dir + "/seed", "film.mkv", static_cast<std::size_t>(size), piece_kib * 1024,
                                     rate_kib * 1024);
  const std::string magnet = seeder.magnet();
  std::printf("loopback swarm: %d MiB file, %d KiB pieces, seeder held to %d KiB/s, %d runs\n", size_mib, piece_kib,
              rate_kib, runs);

  stream::Config config;
  config.cache_root = dir + "/cache";
  stream::stream_configure(config);
  std::vector<double> first, seek, seq_first, seq_seek;
  for (int r = 0; r < runs; ++r) {
    const Times e = engine_run(magnet, size);
    const Times s = sequential_run(magnet, dir + "/sequential", piece_kib, size);
    std::filesystem::remove_all(dir + "/sequential");
    std::printf("run %d: engine first byte %.0f ms, seek to 75 %% %.0f ms; sequential first piece %.0f ms, "
                "75 %% %.0f ms\n",
                r + 1, e.first, e.seek, s.first, s.seek);
    std::fflush(stdout);
    if (e.first < 0 || s.first < 0 || s.seek < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    first.push_back(e.first);
    if (e.seek >= 0) seek.push_back(e.seek);
    seq_first.push_back(s.first);
    seq_seek.push_back(s.seek);
  }
  stream::stream_shutdown();
  std::filesystem::remove_all(dir);
  if (seek.empty()) {
    std::fprintf(stderr, "no run had a seek to time\n");
    return 1;
  }
  std::printf("\nmedian (lowest..highest), ms       engine         sequential     ratio\n");
  std::printf("first byte at 0 (from the address)  %-14s %-14s %.2fx\n", spread(first).c_str(),
              spread(seq_first).c_str(), median(seq_first) / std::max(1.0, median(first)));
  std::printf("first byte at 75 %% (from the seek)  %-14s %-14s %.1fx\n", spread(seek).c_str(),
              spread(seq_seek).c_str(), median(seq_seek) / std::max(1.0, median(seek)));
  return 0;
}
