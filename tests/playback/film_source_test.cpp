// A .torrent given by its web address: fetched from a loopback server, opened in the play
// engine against a loopback seeder, and refused without being read whole when it is far too
// large to be one.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "loopback_swarm.h"
#include "playback/film_source.h"
#include "poll_until.h"
#include "stream/bounds.h"
#include "stream/stream.h"

using namespace tavlo;
namespace fs = std::filesystem;

namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int fetched_files_left(const std::string& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("tavlo-fetched-", 0) == 0) ++n;
  return n;
}

TEST(FilmSource, TorrentByWebAddress) {
  char tmpl[] = "/tmp/tavlo-film-sourceXXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string tmp = dir + "/tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);

  test::LoopbackSeeder seeder(dir + "/seed", "film.mp4", 512 * 1024, 32 * 1024);
  const std::string torrent = read_whole(seeder.torrent_path());
  ASSERT_FALSE(torrent.empty());

  // Sent without a length, in chunks, far past any metadata: how much went out tells
  // whether the fetch stopped at the bound.
  constexpr std::size_t kEndless = 64u * 1024 * 1024;
  std::atomic<std::size_t> endless_sent{0};
  httplib::Server server;
  server.Get("/film.torrent", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(torrent, "application/x-bittorrent");
  });
  server.Get("/endless.torrent", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/x-bittorrent", [&](std::size_t, httplib::DataSink& sink) {
      static const std::string block(256 * 1024, 'd');
      if (endless_sent >= kEndless) {
        sink.done();
        return true;
      }
      if (!sink.write(block.data(), block.size())) return false;
      endless_sent += block.size();
      return true;
    });
  });
  server.Get("/announced.torrent", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(static_cast<std::size_t>(stream::MAX_TORRENT_FILE_BYTES) + 1, 'd'),
                    "application/x-bittorrent");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread loop([&] { server.listen_after_bind(); });
  ASSERT_TRUE(test::poll_until([&] { return server.is_running(); }, 5000));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  stream::Config config;
  config.cache_root = dir + "/cache";
  config.swarm.peers = {seeder.endpoint()};
  ASSERT_TRUE(stream::stream_configure(config));

  const struct {
    std::string path;
    bool opens;
  } cases[] = {
      {"/film.torrent", true},
      {"/missing.torrent", false},     // 404
      {"/announced.torrent", false},   // its length says it is too large
      {"/endless.torrent", false},     // it only shows while it comes
  };
  stream::OpenOptions options;
  options.metadata_timeout_ms = 20000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const stream::Opened o = open_film(base + c.path, options);
    if (c.opens) {
      ASSERT_NE(o.id, 0u) << o.error;
      EXPECT_EQ(o.file_name, "film.mp4");
      EXPECT_EQ(o.file_size, 512 * 1024);
      std::string head;
      ASSERT_TRUE(stream::stream_read(o.id, 0, 4096, &head).ok);
      EXPECT_TRUE(head == seeder.data().substr(0, 4096));
      stream::stream_close(o.id);
    } else {
      EXPECT_EQ(o.id, 0u);
      EXPECT_EQ(o.failure, stream::Failure::bad_link) << o.error;
      EXPECT_FALSE(failure_text(o.failure).empty());
    }
    EXPECT_EQ(fetched_files_left(tmp), 0) << "the fetched .torrent is kept only while it opens";
  }
  // The endless answer was cut near the bound, not read to its end (the socket's buffers
  // hold a few megabytes more than the client took).
  EXPECT_LT(endless_sent.load(), static_cast<std::size_t>(stream::MAX_TORRENT_FILE_BYTES) + 16u * 1024 * 1024);

  stream::stream_shutdown();
  server.stop();
  loop.join();
  fs::remove_all(dir);
}

}  // namespace
