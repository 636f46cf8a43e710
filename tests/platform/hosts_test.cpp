/*
 * Checks the hosts settings file. read_hosts_file starts from the defaults of Hosts and
 * StreamHosts and overrides only the keys a file names. write_hosts_file writes a Hosts that reads
 * back equal, and builtin_player decides whether a play-API value means the built-in player.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/hosts.h"

using namespace tavlo;

TEST(Hosts, FileOverlaysTheDefaultsAndRoundTrips) {
  char tmpl[] = "/tmp/tavlo-hostsXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/hosts.ini";
  // The temporary folder is new, so the file does not exist yet.
  EXPECT_EQ(read_hosts_file(path).site[2], Hosts{}.site[2]);  // no file: defaults
  // Spaces around = are allowed, and the key site3 fills site[2].
  std::ofstream(path) << "[Hosts]\nsite3 = 127.0.0.9:1234\nupdate_page=http://u/x.html\n";
  Hosts h = read_hosts_file(path);
  EXPECT_EQ(h.site[2], "127.0.0.9:1234");
  EXPECT_EQ(h.update_page, "http://u/x.html");
  // Keys the file leaves out keep their defaults.
  EXPECT_EQ(h.passport, Hosts{}.passport);

  h.ca_file = dir + "/ca.pem";
  h.maker = "localhost:8";
  const std::string out = dir + "/out.ini";
  ASSERT_TRUE(write_hosts_file(out, h));
  Hosts back = read_hosts_file(out);
  EXPECT_EQ(back.maker, "localhost:8");
  EXPECT_EQ(back.ca_file, dir + "/ca.pem");
  EXPECT_EQ(back.site[2], "127.0.0.9:1234");
  EXPECT_EQ(back.live_tv, h.live_tv);
}

// No play-API page named, or "builtin" in any case: the built-in player; anything else is a
// page's host.
TEST(Hosts, PlayApiNamesAPageUnlessEmptyOrBuiltin) {
  // Values are trimmed and compared without case; one extra letter makes the value a host.
  const struct {
    const char* file;  // the [Hosts] lines
    bool builtin;
  } cases[] = {
      {"", true},
      {"playapi=builtin\n", true},
      {"playapi = BuiltIn \n", true},
      {"playapi=\n", true},
      {"playapi=127.0.0.1:18083\n", false},
      {"playapi=builtinx\n", false},
  };
  char tmpl[] = "/tmp/tavlo-hostsXXXXXX";
  const std::string path = std::string(mkdtemp(tmpl)) + "/hosts.ini";
  for (const auto& c : cases) {
    std::ofstream(path) << "[Hosts]\n" << c.file;
    EXPECT_EQ(builtin_player(read_hosts_file(path).playapi), c.builtin) << c.file;
  }
}

TEST(Hosts, StreamSectionIsOffUnlessSetToOneAndRoundTrips) {
  char tmpl[] = "/tmp/tavlo-hostsXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/hosts.ini";
  std::ofstream(path) << "[Stream]\ndht = yes\nlsd=1\nupnp=\nnatpmp = 0\n"
                         "trackers = http://127.0.0.1:7/announce , udp://127.0.0.1:8,,\n"
                         "peers=127.0.0.1:9\n";
  StreamHosts s = read_hosts_file(path).stream;
  // Only the exact value 1 turns a switch on; yes, empty and 0 are all off.
  EXPECT_FALSE(s.dht);  // anything but 1 is off
  EXPECT_TRUE(s.lsd);
  EXPECT_FALSE(s.upnp);
  EXPECT_FALSE(s.natpmp);
  EXPECT_EQ(s.listen, "127.0.0.1:0");  // unset: loopback only
  // Trackers are split on commas, with spaces trimmed and empty items dropped.
  EXPECT_EQ(s.trackers, (std::vector<std::string>{"http://127.0.0.1:7/announce", "udp://127.0.0.1:8"}));
  EXPECT_EQ(s.peers, std::vector<std::string>{"127.0.0.1:9"});

  Hosts h;
  EXPECT_FALSE(h.stream.dht || h.stream.lsd || h.stream.upnp || h.stream.natpmp);
  h.stream.listen = "127.0.0.1:18097";
  h.stream.peers = {"127.0.0.1:1", "127.0.0.1:2"};
  const std::string out = dir + "/out.ini";
  ASSERT_TRUE(write_hosts_file(out, h));
  StreamHosts back = read_hosts_file(out).stream;
  EXPECT_EQ(back.listen, "127.0.0.1:18097");
  EXPECT_EQ(back.peers, h.stream.peers);
  // An empty tracker list writes and reads back as empty, and the default switches stay off.
  EXPECT_TRUE(back.trackers.empty());
  EXPECT_FALSE(back.dht || back.lsd || back.upnp || back.natpmp);
}
