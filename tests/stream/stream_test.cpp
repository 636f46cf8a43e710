// The play engine against a private loopback swarm made here: a seeder session in the test,
// the engine as the program uses it, its HTTP address read with a real client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "loopback_swarm.h"
#include "poll_until.h"
#include "stream/cache.h"
#include "stream/link.h"
#include "stream/range.h"
#include "stream/stream.h"

using namespace tavlo;
using namespace tavlo::stream;
using test::LoopbackSeeder;
using test::poll_until;
namespace fs = std::filesystem;

namespace {

constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// Port and path of a URL the engine hands out. Both stay at their defaults, port 0 and an empty
// path, when the URL is not on 127.0.0.1.
struct Url {
  int port = 0;
  std::string path;
};

Url split_url(const std::string& url) {
  Url u;
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return u;
  const auto slash = url.find('/', prefix.size());
  u.port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
  u.path = url.substr(slash);
  return u;
}

// Each call opens a new loopback client and makes one request. An empty range sends no Range
// header, which asks for the whole file. Any method other than "HEAD" is sent as GET.
httplib::Result get(const std::string& url, const std::string& range = "", const std::string& method = "GET") {
  const Url u = split_url(url);
  httplib::Client c("127.0.0.1", u.port);
  // The timeout is in seconds. It is long enough for whole-file reads from a seeder that is held
  // to a low upload rate.
  c.set_read_timeout(60);
  httplib::Headers h;
  if (!range.empty()) h.emplace("Range", range);
  return method == "HEAD" ? c.Head(u.path.c_str(), h) : c.Get(u.path.c_str(), h);
}

// Each test gets its own temporary folder, which holds both the seed files and the engine's cache
// root. The engine is configured per test by start and torn down in TearDown.
class StreamSwarm : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavlo-streamXXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place, so dir_ takes the unique path that was
    // created.
    dir_ = ::mkdtemp(tmpl);
  }
  // The order is fixed: the engine is shut down first, then the seeder is destroyed, then the
  // folder holding both is removed.
  void TearDown() override {
    stream_shutdown();
    seeder_.reset();
    fs::remove_all(dir_);
  }
  // A seeder of `size` bytes and the engine pointed at it (as the hosts file's peers).
  void start(std::size_t size, int piece, int upload_limit = 0, Limits limits = {}) {
    // The seeder owns a file named film.mp4 of `size` bytes, cut into pieces of `piece` bytes. In
    // these tests a nonzero upload_limit is a rate in bytes per second; for example, 1 * MiB is
    // the 1 MiB/s hold that the seek test relies on.
    seeder_ = std::make_unique<LoopbackSeeder>(dir_ + "/seed", "film.mp4", size, piece, upload_limit);
    Config c;
    c.cache_root = dir_ + "/cache";
    // The seeder is the only peer listed, so every byte the engine gets comes from it.
    c.swarm.peers = {seeder_->endpoint()};
    // Shorter than the program's bound, yet above the pauses of a rate-held seeder on a
    // loaded machine (it sends in bursts and then waits a second or more).
    if (limits.read_stall_ms == READ_STALL_MS) limits.read_stall_ms = 10000;
    c.limits = limits;
    ASSERT_TRUE(stream_configure(c));
  }
  // Whatever the caller set for metadata_timeout_ms, it is replaced by 20000 ms so that metadata
  // fetching on a loaded machine has room.
  Opened open_magnet(OpenOptions o = {}) {
    o.metadata_timeout_ms = 20000;
    // Only the hash: the peer comes from the hosts file's [Stream] peers.
    return stream_open("magnet:?xt=urn:btih:" + seeder_->info_hash(), o);
  }
  // The bounds are inclusive, so the length is last - first + 1. For example, bytes(1000, 5999) is
  // 5000 bytes. Tests compare response bodies against this.
  std::string bytes(std::int64_t first, std::int64_t last) const {
    return seeder_->data().substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
  }

  std::string dir_;
  std::unique_ptr<LoopbackSeeder> seeder_;
};

}  // namespace

// Each accepted link must give the same lowercase 40-digit hex hash, whatever its case or
// encoding. Each rejected link must leave a non-empty reason in `why`.
TEST(StreamLink, MagnetsAndTorrentFiles) {
  struct Case {
    std::string link;
    bool ok;
    std::string hash;
  };
  const std::string hex = "c12fe1c06bba254a9dc9f519b335aa7c1367a88a";
  const Case cases[] = {
      {"magnet:?xt=urn:btih:" + hex, true, hex},
      {"MAGNET:?xt=urn:btih:C12FE1C06BBA254A9DC9F519B335AA7C1367A88A&dn=x", true, hex},
      {"magnet:?xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK", true, hex},  // base32
      {"magnet:?xt=urn:btih:yex6dqdlxisuvhoj6um3gnnkpqjwpkek", true, hex},
      {"magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88", false, ""},   // 39 digits
      {"magnet:?xt=urn:btih:g12fe1c06bba254a9dc9f519b335aa7c1367a88a", false, ""},  // not hex
      {"magnet:?xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKE1", false, ""},          // not base32
      {"magnet:?dn=nothing", false, ""},
      {"magnet:?xt=urn:btih:" + hex + "&x.pe=nohostport", false, ""},
      {"http://example.invalid/film.torrent", false, ""},
      {"/no/such/file.torrent", false, ""},
  };
  // The hash is checked only on success. A failure is checked only for its reason.
  for (const Case& c : cases) {
    Link l;
    std::string why;
    EXPECT_EQ(parse_link(c.link, &l, &why), c.ok) << c.link;
    if (c.ok) EXPECT_EQ(l.info_hash, c.hash) << c.link;
    else EXPECT_FALSE(why.empty()) << c.link;
  }
  Link l;
  std::string why;
  // A single magnet link carries percent-encoded and plain trackers, an IPv4 peer, a bracketed
  // IPv6 peer and a percent-encoded name. It checks that each list keeps its order and that each
  // value is decoded.
  ASSERT_TRUE(parse_link("magnet:?xt=urn:btih:" + hex + "&tr=http%3A%2F%2F127.0.0.1%3A7%2Fannounce&tr=udp://127.0.0.2:8"
                         "&x.pe=127.0.0.1:6881&x.pe=[::1]:6882&dn=A%20film",
                         &l, &why));
  EXPECT_EQ(l.trackers, (std::vector<std::string>{"http://127.0.0.1:7/announce", "udp://127.0.0.2:8"}));
  EXPECT_EQ(l.peers, (std::vector<std::string>{"127.0.0.1:6881", "[::1]:6882"}));
  EXPECT_EQ(l.name, "A film");
  // url_host drops the scheme, the port and the path.
  EXPECT_EQ(url_host("udp://127.0.0.2:8/announce"), "127.0.0.2");
  EXPECT_TRUE(is_loopback_host("127.9.9.9"));
  EXPECT_TRUE(is_loopback_host("::1"));
  EXPECT_FALSE(is_loopback_host("10.0.0.1"));
  EXPECT_FALSE(is_loopback_host("tracker.example"));  // a name is never taken for loopback
}

// Every case is parsed against a size of 1000. `whole` means the header is not used (empty,
// malformed, several ranges, another unit, or a number too large). `part` gives inclusive bounds
// clipped to 999. `unsatisfiable` means the range starts at or past the end, or is a suffix of
// zero bytes.
TEST(StreamRange, SingleRangesAgainstTheSize) {
  struct Case {
    std::string header;
    ByteRange::Kind kind;
    std::int64_t first, last;
  };
  const Case cases[] = {
      {"", ByteRange::whole, 0, 0},
      {"bytes=0-99", ByteRange::part, 0, 99},
      {"bytes=500-", ByteRange::part, 500, 999},
      {"bytes=-100", ByteRange::part, 900, 999},
      {"bytes=-5000", ByteRange::part, 0, 999},      // more than the file: all of it
      {"bytes=900-5000", ByteRange::part, 900, 999},  // clipped to the end
      {"bytes=999-999", ByteRange::part, 999, 999},
      {"bytes=1000-", ByteRange::unsatisfiable, 0, 0},
      {"bytes=1000-2000", ByteRange::unsatisfiable, 0, 0},
      {"bytes=-0", ByteRange::unsatisfiable, 0, 0},
      {"bytes=5-2", ByteRange::whole, 0, 0},         // malformed: ignored
      {"bytes=0-1,5-6", ByteRange::whole, 0, 0},     // several: ignored
      {"items=0-5", ByteRange::whole, 0, 0},
      {"bytes=99999999999999999999-", ByteRange::whole, 0, 0},
  };
  // first and last are compared only for `part`, since the other kinds carry no bounds.
  for (const Case& c : cases) {
    const ByteRange r = parse_byte_range(c.header, 1000);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == ByteRange::part) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
  // The extension is matched regardless of case, as a.MP4 shows. An extension that is not in the
  // list gets the generic octet-stream type.
  EXPECT_EQ(content_type_for("a.MP4"), "video/mp4");
  EXPECT_EQ(content_type_for("a.mkv"), "video/x-matroska");
  EXPECT_EQ(content_type_for("a.webm"), "video/webm");
  EXPECT_EQ(content_type_for("a.avi"), "application/octet-stream");
}

TEST_F(StreamSwarm, ServesByteRangesByteForByte) {
  // With 64 KiB pieces, 3 MiB is exactly 48 pieces. The extra 12345 bytes make a short 49th piece,
  // so the end-of-file cases cover a partial piece.
  const std::int64_t size = 3 * MiB + 12345;
  start(static_cast<std::size_t>(size), 64 * KiB);
  const Opened o = open_magnet();
  ASSERT_NE(o.id, 0u) << o.error;
  EXPECT_EQ(o.file_name, "film.mp4");
  EXPECT_EQ(o.file_size, size);
  ASSERT_EQ(o.url.rfind("http://127.0.0.1:", 0), 0u) << o.url;
  // "/film.mp4" is exactly 9 characters, so this compares the URL's last path segment with the
  // torrent's file name.
  EXPECT_EQ(o.url.substr(o.url.size() - 9), "/film.mp4");

  struct Case {
    std::string range;
    int status;
    std::int64_t first, last;  // the body, inclusive
  };
  // The range from mid to mid + 200000 is 200001 bytes. That spans several 64 KiB pieces from the
  // middle of the file.
  const std::int64_t mid = size / 2;
  const Case cases[] = {
      {"bytes=0-99", 206, 0, 99},
      {"bytes=" + std::to_string(mid) + "-" + std::to_string(mid + 200000), 206, mid, mid + 200000},
      {"bytes=-1000", 206, size - 1000, size - 1},
      {"bytes=" + std::to_string(size - 10) + "-", 206, size - 10, size - 1},
      {"bytes=" + std::to_string(size - 5) + "-" + std::to_string(size + 100), 206, size - 5, size - 1},
      {"", 200, 0, size - 1},
  };
  for (const Case& c : cases) {
    auto r = get(o.url, c.range);
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r->status, c.status) << c.range;
    EXPECT_EQ(r->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(r->get_header_value("Content-Type"), "video/mp4");
    // Content-Length must equal the inclusive span. The case that asks past the end must report
    // the clipped length, 5 bytes.
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(c.last - c.first + 1)) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(r->get_header_value("Content-Range"),
                "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + std::to_string(size));
    }
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
    // strings.
    EXPECT_TRUE(r->body == bytes(c.first, c.last)) << c.range << ": the body is not the file's bytes";
  }
  // Past the end.
  for (const std::string& range : {"bytes=" + std::to_string(size) + "-", std::string("bytes=-0")}) {
    auto r = get(o.url, range);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416) << range;
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
    EXPECT_EQ(r->get_header_value("Accept-Ranges"), "bytes");
  }
  // HEAD: the headers of the GET, no body.
  auto h = get(o.url, "bytes=10-19", "HEAD");
  ASSERT_TRUE(h);
  // HEAD reports the status and length the matching GET would have, here 10 bytes for 10-19.
  EXPECT_EQ(h->status, 206);
  EXPECT_EQ(h->get_header_value("Content-Length"), "10");
  EXPECT_EQ(h->get_header_value("Content-Range"), "bytes 10-19/" + std::to_string(size));
  EXPECT_TRUE(h->body.empty());
  auto hw = get(o.url, "", "HEAD");
  ASSERT_TRUE(hw);
  EXPECT_EQ(hw->status, 200);
  EXPECT_EQ(hw->get_header_value("Content-Length"), std::to_string(size));
  // A Range cpp-httplib itself refuses is ignored like any malformed one.
  auto bad = get(o.url, "bytes=20-10");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  // A Range that is ignored falls back to the whole file, so the body must be the full size.
  EXPECT_EQ(bad->body.size(), static_cast<std::size_t>(size));
  // Any other path.
  const Url u = split_url(o.url);
  // token is the path up to its last slash. For example, /ab/film.mp4 gives /ab. The loop tries a
  // wrong file name under the right token, a wrong token with the right name, the root, and the
  // bare token; each must get 404.
  const std::string token = u.path.substr(0, u.path.rfind('/'));
  for (const std::string& other : {token + "/other.mp4", std::string("/") + std::string(32, '0') + "/film.mp4",
                                   std::string("/"), token}) {
    auto r = get("http://127.0.0.1:" + std::to_string(u.port) + other);
    ASSERT_TRUE(r) << other;
    EXPECT_EQ(r->status, 404) << other;
  }
  // The API reads the same bytes.
  std::string api;
  // The third argument is a length, so offset 1000 and length 5000 cover bytes 1000..5999.
  ASSERT_TRUE(stream_read(o.id, 1000, 5000, &api).ok);
  EXPECT_TRUE(api == bytes(1000, 5999));
  const Status st = stream_status(o.id);
  EXPECT_TRUE(st.open && st.has_metadata && st.serving);
  EXPECT_EQ(st.buffered_from_start, size);  // the whole GET brought every piece
  // present lists half-open byte intervals. After the whole-file GET above, one interval {0, size}
  // covers everything.
  EXPECT_EQ(st.present, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, size}}));
  stream_close(o.id);
  // Once the stream is closed, the same URL gets 404.
  auto after = get(o.url, "bytes=0-9");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
}

TEST_F(StreamSwarm, TorrentFileOpensAsWell) {
  start(1 * MiB + 7, 32 * KiB);
  const Opened o = stream_open(seeder_->torrent_path());
  ASSERT_NE(o.id, 0u) << o.error;
  // A suffix of 7 bytes from a file of 1 MiB + 7 is bytes 1 MiB through 1 MiB + 6.
  auto r = get(o.url, "bytes=-7");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_TRUE(r->body == bytes(1 * MiB, 1 * MiB + 6));
}

// The seeder is held to 1 MiB/s: a read at 75 % is answered long before a download in
// order would have reached it, and what came meanwhile is far less than the bytes before it.
TEST_F(StreamSwarm, SeekAheadOfTheDownloadIsFetchedFirst) {
  const std::int64_t size = 12 * MiB;
  start(static_cast<std::size_t>(size), 64 * KiB, 1 * MiB);
  const Opened o = open_magnet();
  ASSERT_NE(o.id, 0u) << o.error;
  // For 12 MiB, `at` is 9 MiB, which is piece-aligned at 64 KiB (piece 144). At 1 MiB/s, an
  // in-order download would need about 9 s to reach it.
  const std::int64_t at = size * 3 / 4;
  auto r = get(o.url, "bytes=" + std::to_string(at) + "-" + std::to_string(at + 64 * KiB - 1));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 206);
  EXPECT_TRUE(r->body == bytes(at, at + 64 * KiB - 1));
  const Status st = stream_status(o.id);
  // The limit is half the bytes before the seek point, 4.5 MiB here.
  EXPECT_LT(st.downloaded, at / 2) << "the seek waited for the bytes before it";
}

TEST_F(StreamSwarm, TwoReadersAtOnce) {
  const std::int64_t size = 8 * MiB;
  // Held to 4 MiB/s, the two reads overlap in time instead of one finishing before the other
  // starts.
  start(static_cast<std::size_t>(size), 64 * KiB, 4 * MiB);
  const Opened o = open_magnet();
  ASSERT_NE(o.id, 0u) << o.error;
  int sa = 0, sb = 0;
  std::string a, b;
  std::thread ta([&] {
    auto r = get(o.url, "bytes=0-" + std::to_string(2 * MiB - 1));
    // The comma operator makes both assignments only when the request got a response. Otherwise
    // the status stays 0, and the EXPECT below fails.
    if (r) sa = r->status, a = r->body;
  });
  std::thread tb([&] {
    // This range is inclusive at both ends, so it asks for 2 MiB + 1 bytes.
    auto r = get(o.url, "bytes=" + std::to_string(5 * MiB) + "-" + std::to_string(7 * MiB));
    if (r) sb = r->status, b = r->body;
  });
  ta.join();
  tb.join();
  EXPECT_EQ(sa, 206);
  EXPECT_EQ(sb, 206);
  EXPECT_TRUE(a == bytes(0, 2 * MiB - 1));
  EXPECT_TRUE(b == bytes(5 * MiB, 7 * MiB));
  // Readers are released after the responses end, so the count is polled instead of read once.
  EXPECT_TRUE(poll_until([&] { return stream_status(o.id).readers == 0; }, 5000));
}

// The only peer goes away while a whole-file GET is under way: the body stops short (never
// padded), the next read fails within the bound with the reason, and nothing hangs.
TEST_F(StreamSwarm, PeerThatDisappearsMidReadFailsTheReadWithinTheBound) {
  const std::int64_t size = 8 * MiB;
  Limits l;
  // The read stall is set to 1.5 s, which lets a read that waits on the vanished peer fail
  // quickly. It replaces the 10 s default that start uses otherwise.
  l.read_stall_ms = 1500;
  start(static_cast<std::size_t>(size), 64 * KiB, 1 * MiB, l);
  const Opened o = open_magnet();
  ASSERT_NE(o.id, 0u) << o.error;
  // The reader thread updates `received`, and the main thread polls it to time the stop. `whole`
  // is a plain bool because it is read only after join.
  std::atomic<std::int64_t> received{0};
  std::atomic<bool> done{false};
  bool whole = true;
  std::thread reader([&] {
    const Url u = split_url(o.url);
    httplib::Client c("127.0.0.1", u.port);
    c.set_read_timeout(60);
    std::string body;
    // The content receiver appends every chunk as it comes. Returning true keeps the transfer
    // going.
    auto r = c.Get(u.path.c_str(), [&](const char* data, std::size_t n) {
      body.append(data, n);
      received += static_cast<std::int64_t>(n);
      return true;
    });
    // The result counts as whole only if the request succeeded and the full size arrived.
    whole = r && static_cast<std::int64_t>(body.size()) == size;
    // What came is the file's start, byte for byte.
    EXPECT_TRUE(body == bytes(0, static_cast<std::int64_t>(body.size()) - 1));
    done = true;
  });
  // The seeder is stopped only after 256 KiB have arrived, so the stop lands in the middle of the
  // transfer.
  ASSERT_TRUE(poll_until([&] { return received.load() >= 256 * KiB; }, 20000));
  seeder_->stop();
  EXPECT_TRUE(poll_until([&] { return done.load(); }, 20000)) << "the GET did not end";
  reader.join();
  EXPECT_FALSE(whole);
  // The engine has seen the peer go (on a loaded machine that may take a while: once it
  // took more than 10 s with the whole suite running beside it).
  ASSERT_TRUE(poll_until([&] { return stream_status(o.id).peers == 0; }, 30000))
      << stream_status(o.id).peers << " peers, failure " << static_cast<int>(stream_status(o.id).failure);
  // A byte of the second half that is not here yet.
  std::int64_t missing = size / 2;
  // Starting at size / 2, the loop moves the candidate to the end of any interval that contains
  // it, in the order the list gives. For example, with present {0, 5 MiB} the candidate 4 MiB
  // becomes 5 MiB.
  for (const auto& [from, to] : stream_status(o.id).present)
    if (from <= missing && missing < to) missing = to;
  // If the candidate reached the size, the second half would already be complete and there would
  // be nothing left to fail on.
  ASSERT_LT(missing, size);
  auto r = get(o.url, "bytes=" + std::to_string(missing) + "-");
  ASSERT_TRUE(r);
  // With no peer, the read fails with 503, and the body names the reason.
  EXPECT_EQ(r->status, 503);
  EXPECT_NE(r->body.find("peer gone"), std::string::npos) << r->body;
  const Status st = stream_status(o.id);
  EXPECT_EQ(st.failure, Failure::peer_gone);
  EXPECT_EQ(st.peers, 0);
  std::string api;
  // The API read of the same missing byte reports the same failure value.
  EXPECT_EQ(stream_read(o.id, missing, 1, &api).failure, Failure::peer_gone);
}

// A client that goes away while its read waits releases its reader (and with it the
// pieces it asked for).
TEST_F(StreamSwarm, ClientThatGoesAwayReleasesItsReader) {
  const std::int64_t size = 16 * MiB;
  // At 64 KiB/s a read from the middle of 16 MiB waits long enough for the client to go away while
  // it is still pending.
  start(static_cast<std::size_t>(size), 64 * KiB, 64 * KiB);
  const Opened o = open_magnet();
  ASSERT_NE(o.id, 0u) << o.error;
  const Url u = split_url(o.url);
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(u.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A raw socket is used so that the client can close without reading anything, which httplib's
  // client does not allow. The request asks from size / 2 to the end.
  const std::string req = "GET " + u.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" +
                          std::to_string(size / 2) + "-\r\n\r\n";
  ASSERT_EQ(::send(sock, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  // Waiting for one reader shows the request reached the engine before the socket closes.
  ASSERT_TRUE(poll_until([&] { return stream_status(o.id).readers == 1; }, 5000));
  ::close(sock);
  // After the close, the reader count must fall back to 0 within 3 s.
  EXPECT_TRUE(poll_until([&] { return stream_status(o.id).readers == 0; }, 3000));
}

TEST_F(StreamSwarm, CacheIsGoneAfterCloseAndStaleFoldersAreCleared) {
  const std::string root = dir_ + "/cache";
  // This sets up a leftover cache folder and its lock file. The lock file is not held by any
  // process.
  fs::create_directories(root + "/tavlo-stream-1-dead/3");
  std::ofstream(root + "/tavlo-stream-1-dead/3/film.mp4") << "left by a crashed run";
  std::ofstream(root + "/tavlo-stream-1-dead.lock") << "";
  // The second folder's lock file is held with flock just below, so the cleanup must leave this
  // folder alone.
  fs::create_directories(root + "/tavlo-stream-2-live");
  const int live = ::open((root + "/tavlo-stream-2-live.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);  // as a running process holds it
  std::ofstream(root + "/notes.txt") << "not ours";

  start(2 * MiB, 64 * KiB);
  const Opened o = open_magnet();
  ASSERT_NE(o.id, 0u) << o.error;
  // By the time the first open returns, the folder with the unheld lock is gone, along with its
  // lock file. The held folder and the unrelated file remain.
  EXPECT_FALSE(fs::exists(root + "/tavlo-stream-1-dead"));
  EXPECT_FALSE(fs::exists(root + "/tavlo-stream-1-dead.lock"));
  EXPECT_TRUE(fs::exists(root + "/tavlo-stream-2-live"));
  EXPECT_TRUE(fs::exists(root + "/notes.txt"));
  const std::string mine = stream_cache_folder();
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.rfind(root + "/tavlo-stream-", 0), 0u);
  // A whole-file GET makes sure the file has been written into the per-stream folder, <cache
  // folder>/<id>/film.mp4.
  ASSERT_TRUE(get(o.url, "bytes=0-"));
  const std::string folder = mine + "/" + std::to_string(o.id);
  EXPECT_TRUE(fs::exists(folder + "/film.mp4"));
  stream_close(o.id);
  // Closing removes the per-stream folder, and shutdown then removes the process's own folder and
  // its lock.
  EXPECT_FALSE(fs::exists(folder));
  stream_shutdown();
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(mine + ".lock"));
  EXPECT_TRUE(fs::exists(root + "/tavlo-stream-2-live"));
  ::close(live);
}

TEST_F(StreamSwarm, MetadataWaitEndsByTimeOutOrStop) {
  start(1 * MiB, 64 * KiB);
  // A hash that no peer offers keeps the open waiting for metadata.
  const std::string nobody = "magnet:?xt=urn:btih:" + std::string(40, 'a');
  OpenOptions o;
  o.metadata_timeout_ms = 600;
  std::atomic<StreamId> seen{0};
  // on_added runs while the open is still waiting. At that point the stream is open and has no
  // metadata yet.
  o.on_added = [&](StreamId id) {
    seen = id;
    const Status st = stream_status(id);
    EXPECT_TRUE(st.open);
    EXPECT_FALSE(st.has_metadata);
  };
  // With a 600 ms bound, the open fails with id 0 and a timeout failure, and its error mentions
  // "no peers".
  Opened r = stream_open(nobody, o);
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(r.failure, Failure::metadata_timeout);
  EXPECT_NE(r.error.find("no peers"), std::string::npos) << r.error;
  EXPECT_NE(seen, 0u);
  EXPECT_FALSE(stream_status(seen).open);  // nothing is left open

  std::atomic<bool> stop{false};
  // The second open waits up to 60 s, but the stop callback is checked during the wait and ends it
  // early. `r` is written on the thread and read only after join.
  o.metadata_timeout_ms = 60000;
  o.stop = [&] { return stop.load(); };
  std::thread t([&] { r = stream_open(nobody, o); });
  // seen still holds the first stream's id, which is closed. So this turns true only after
  // on_added stores the id of the new open.
  ASSERT_TRUE(poll_until([&] { return seen != 0 && stream_status(seen).open; }, 5000));
  stop = true;
  t.join();
  EXPECT_EQ(r.failure, Failure::stopped);
  // A hash of two letters is rejected as a bad link.
  EXPECT_EQ(stream_open("magnet:?xt=urn:btih:zz", {}).failure, Failure::bad_link);
}

// With max_streams 1, a second open fails while the first is open. The cache bound is then tested
// separately.
TEST_F(StreamSwarm, OpenTorrentsAndTheCacheAreBounded) {
  Limits l;
  l.max_streams = 1;
  l.cache_bytes = 3 * MiB;
  start(2 * MiB, 64 * KiB, 0, l);
  const Opened first = open_magnet();
  ASSERT_NE(first.id, 0u) << first.error;
  EXPECT_EQ(stream_open(seeder_->torrent_path()).failure, Failure::too_many_streams);
  stream_close(first.id);
  // The second configuration is applied only after stream_shutdown.
  stream_shutdown();
  l.max_streams = 4;
  // The 1 MiB cache cannot hold the 2 MiB file, so the open fails with cache_full.
  l.cache_bytes = 1 * MiB;  // smaller than the file
  Config c;
  c.cache_root = dir_ + "/cache";
  c.swarm.peers = {seeder_->endpoint()};
  c.limits = l;
  ASSERT_TRUE(stream_configure(c));
  const Opened big = open_magnet();
  EXPECT_EQ(big.failure, Failure::cache_full) << big.error;
}
