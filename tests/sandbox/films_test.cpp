// The substitute services' films end to end: the top search results of "Inception" and
// "星际穿越" on every site carry a film's info-hash; the play engine, pointed only at the
// sandbox's hosts file, opens that bare magnet through the sandbox's tracker and seeder, and
// ffmpeg decodes the served address whole with the codecs each film is made with. The films
// are made once: a restart keeps them (and their hashes), a broken one is made again alike.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/hosts.h"
#include "poll_until.h"
#include "sandbox/sandbox.h"
#include "search/scrapers.h"
#include "search/search_driver.h"
#include "search/search_sites.h"
#include "stream/stream.h"
#include "web/percent.h"
#include "web/text_codecs.h"

using namespace tavlo;
using namespace tavlo::sandbox;
namespace fs = std::filesystem;

namespace {

// Standard output of a shell command (the arguments are ours, quoted).
std::string output_of(const std::string& command, int* status) {
  // Reads the pipe to its end before pclose, so `status` gets the command's wait status (0 when it
  // exited with 0); if popen fails the output is empty and `status` keeps the caller's value.
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

// Modification time in nanoseconds, or -1 when the file can't be stat'ed. The tests compare these
// to tell a kept film from one written again, even within the same second.
long long mtime_ns(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Every sandbox here uses the same state folder under one temporary directory made once for the
// suite, so a later start finds the films an earlier one left there.
class SandboxFilms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tavlo-filmsXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // A failed start is only recorded with EXPECT and the box is still returned, so the test goes on
  // against it.
  std::unique_ptr<Sandbox> start_box() {
    Options o;
    o.ports_from = 0;
    o.state_dir = dir_ + "/state";
    o.films = true;
    auto box = std::make_unique<Sandbox>(o);
    std::string error;
    EXPECT_TRUE(box->start(&error)) << error;
    return box;
  }
  static std::string dir_;
};
std::string SandboxFilms::dir_;

}  // namespace

TEST_F(SandboxFilms, TopResultsPlayThroughTheEngineFromTheHostsFileAlone) {
  auto box = start_box();
  const std::vector<Sandbox::Film> films = box->films();
  ASSERT_EQ(films.size(), 6u);
  std::set<std::string> hashes;
  for (const auto& f : films) hashes.insert(f.hash);

  for (const std::string& keyword : {std::string("Inception"), std::string("星际穿越")}) {
    for (int site = 1; site <= 5; ++site) {
      SCOPED_TRACE(keyword + " on site " + std::to_string(site));
      // Sites are numbered 1 to 5 and map onto consecutive Service values from kSite1: site 3 is
      // kSite1 + 2.
      const Service svc = static_cast<Service>(kSite1 + site - 1);
      const std::string url = search_first_page_address(std::to_string(site), box->host(svc),
                                                        percent_encode_utf8(keyword));
      const std::string path = url.substr(url.find('/', url.find("://") + 3));
      httplib::Client c("127.0.0.1", box->port(svc));
      auto r = c.Get(path.c_str());
      ASSERT_TRUE(r);
      const SearchOutcome out = scrape_search_answer(std::to_string(site), box->host(svc), r->body);
      ASSERT_FALSE(out.scrape.hashes.empty());
      // The top cell's text ends in the 40-character info-hash; it is upper-cased before it is
      // compared with the sandbox's own hashes.
      std::string top = cell_text(out.scrape, out.scrape.hashes[0]);
      top = top.substr(top.size() - 40);
      for (char& ch : top) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(hashes.count(top)) << "the top result " << top << " carries no film";
    }
  }

  const std::string hosts = dir_ + "/hosts.ini";
  ASSERT_TRUE(box->write_hosts(hosts));
  stream::Config config;
  // The engine's swarm settings come only from the hosts file the sandbox wrote: a loopback
  // listen, with DHT, local discovery, UPnP and NAT-PMP all off.
  config.swarm = read_hosts_file(hosts).stream;
  EXPECT_EQ(config.swarm.listen, "127.0.0.1:0");
  EXPECT_FALSE(config.swarm.dht || config.swarm.lsd || config.swarm.upnp || config.swarm.natpmp);
  config.swarm.peers.clear();  // the tracker alone finds the seeder
  config.cache_root = dir_ + "/cache";
  ASSERT_TRUE(stream::stream_configure(config));
  const std::map<std::string, std::string> codecs = {
      {"tavlo-h264-aac.mp4", "h264,video\naac,audio\n"},
      {"tavlo-h264-ac3-subs.mkv", "h264,video\nac3,audio\nsubrip,subtitle\n"},
      {"tavlo-hevc-aac.mp4", "hevc,video\naac,audio\n"},
  };
  for (const auto& f : films) {
    // Only the Inception films are opened, and each one's file must be a key of the codec map, or
    // at() throws.
    if (f.title.find("Inception") == std::string::npos) continue;
    SCOPED_TRACE(f.title);
    stream::OpenOptions o;
    o.metadata_timeout_ms = 30000;
    const stream::Opened opened = stream::stream_open("magnet:?xt=urn:btih:" + f.hash, o);
    ASSERT_NE(opened.id, 0u) << opened.error;
    EXPECT_EQ(opened.file_name, f.name);
    EXPECT_EQ(opened.file_size, f.size);
    int status = -1;
    // ffprobe prints one codec_name,codec_type line per stream, in stream order, so the text must
    // match exactly, subtitles included.
    const std::string probe = output_of(
        "ffprobe -v error -show_entries stream=codec_name,codec_type -of csv=p=0 '" + opened.url + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe, codecs.at(f.file));
    // -xerror ends ffmpeg at the first decoding error with a nonzero status, and stderr is joined
    // to the output, so a whole, clean decode gives status 0 and no text.
    const std::string decode =
        output_of("ffmpeg -nostdin -v error -xerror -i '" + opened.url + "' -map 0:v -map 0:a -f null - 2>&1", &status);
    EXPECT_EQ(status, 0) << decode;
    EXPECT_TRUE(decode.empty()) << decode;
    stream::stream_close(opened.id);
  }
  // Runs after each opened stream has been closed.
  stream::stream_shutdown();
  // The sandbox hands the .torrent too.
  httplib::Client t("127.0.0.1", box->port(kTracker));
  auto torrent = t.Get(("/torrents/" + films[0].hash + ".torrent").c_str());
  ASSERT_TRUE(torrent);
  EXPECT_EQ(torrent->status, 200);
  // A bencoded torrent here starts with its announce key; an unknown hash gets 404.
  EXPECT_EQ(torrent->body.rfind("d8:announce", 0), 0u);
  EXPECT_EQ(t.Get("/torrents/" + std::string(40, '0') + ".torrent")->status, 404);
}

TEST_F(SandboxFilms, AreMadeOnceAndAgainAlikeWhenBroken) {
  std::vector<Sandbox::Film> first;
  {
    auto box = start_box();
    first = box->films();
  }
  const std::string films = dir_ + "/state/films";
  const std::string mp4 = films + "/tavlo-h264-aac.mp4", mkv = films + "/tavlo-h264-ac3-subs.mkv";
  // Taken after the first box has made or kept the films, so they mark what a restart must leave
  // alone.
  const long long mp4_made = mtime_ns(mp4), mkv_made = mtime_ns(mkv);
  ASSERT_GT(mp4_made, 0);
  fs::resize_file(mkv, fs::file_size(mkv) / 2);  // a film cut short, as by a crash
  auto box = start_box();
  const std::vector<Sandbox::Film> again = box->films();
  // Same order, hashes and sizes: the cut film must be made again alike, not as a new film.
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].hash, first[i].hash) << again[i].title;
    EXPECT_EQ(again[i].size, first[i].size) << again[i].title;
  }
  EXPECT_EQ(mtime_ns(mp4), mp4_made) << "a whole film was made again";
  EXPECT_NE(mtime_ns(mkv), mkv_made) << "the broken film was kept";
}
