// tavlo-cli stream as a process, watched from outside, against a loopback swarm it has
// never seen (a seeder session in this test): the printed address with its byte ranges,
// HEAD, 416 and 404, the whole file byte for byte, only loopback sockets, the cache folder
// emptied on SIGTERM, a .torrent path as well as a magnet, and the exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli_run.h"
#include "loopback_swarm.h"
#include "poll_until.h"

using namespace tavlo::test;
namespace fs = std::filesystem;

namespace {

// MiB sizes the seeded file below: 4 * MiB + 321 is 4194625 bytes, which is not a whole number of
// mebibytes.
constexpr int MiB = 1024 * 1024;

// The CLI running in the background: its first line of standard output, its exit code.
class StreamProcess {
 public:
  // Forks and runs TAVLO_CLI stream with args. The child's standard output goes to a pipe, its
  // standard error to err_path, and TAVLO_HOSTS is set to the given hosts file. The parent keeps
  // only the read end. If pipe() fails, pid_ and out_ stay -1 and the destructor does nothing.
  StreamProcess(std::vector<std::string> args, const std::string& hosts, const std::string& err_path) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);
      ::dup2(out[1], 1);
      // O_TRUNC empties the error file for each run, so a failed assertion shows only this run's
      // standard error.
      const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(e, 2);
      ::close(out[0]);
      // execv takes argv[0] as the path to run, so the program path has to come first; if exec
      // fails, the child ends with 127.
      args.insert(args.begin(), {TAVLO_CLI, "stream"});
      std::vector<char*> argv;
      // data() gives writable pointers into args, which stay alive until execv replaces the
      // child's image.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  // status_ stays -1 until wait_exit reaps the child, so only a child that never finished is
  // killed. waitpid then reaps it so no zombie is left behind.
  ~StreamProcess() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Everything printed within `ms` (until the stream closes or the time is up).
  std::string output(int ms) {
    // Each check polls without blocking and reads at most 4096 bytes. The wait ends at the first
    // newline, on end of file, or after ms. Anything read in the same chunk as the newline also
    // stays in text_.
    poll_until([&] {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      // A read of 0 or less means the child closed standard output or the read failed; nothing
      // more can come, so the wait stops.
      if (n <= 0) return true;
      text_.append(buf, static_cast<std::size_t>(n));
      return text_.find('\n') != std::string::npos;
    }, ms);
    return text_;
  }
  // These are blocking reads until end of file. They end once the child has exited, because the
  // parent closed its copy of the write end in the constructor.
  std::string rest() {
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) text_.append(buf, static_cast<std::size_t>(n));
    return text_;
  }
  // Returns the exit code, or 128 plus the signal number as a shell would, or -1 if the child is
  // still running after ms.
  int wait_exit(int ms) {
    poll_until([&] {
      int ws = 0;
      if (::waitpid(pid_, &ws, WNOHANG) != pid_) return false;
      // For example, a process ended by an unhandled SIGTERM (15) gives 143, so the test's
      // expected 0 after SIGTERM means the CLI exited on its own.
      status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      return true;
    }, ms);
    return status_;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string text_;
};

// Local and remote IPv4/IPv6 addresses of every TCP and UDP socket the process holds, as
// the kernel lists them (hex, as in /proc/net/*).
std::vector<std::string> socket_addresses(pid_t pid) {
  // Each /proc/PID/fd link to a socket reads "socket:[N]". substr(8, size - 9) drops the
  // 8-character prefix and the closing bracket: "socket:[12345]" gives "12345".
  std::set<std::string> inodes;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> out;
  // The per-process net tables list every socket of the process's network namespace, so rows are
  // kept only when their inode belongs to this process.
  for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
      // The tenth whitespace-separated column of each row is the socket inode.
      f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (!inodes.count(inode)) continue;
      // The port after ':' is dropped, and each matching socket adds two entries, its local
      // address and its remote address.
      out.push_back(std::string(table) + " " + local.substr(0, local.find(':')));
      out.push_back(std::string(table) + " " + remote.substr(0, remote.find(':')));
    }
  }
  return out;
}

// 127.x.x.x (little-endian hex "..00007F"), ::1, an IPv4-mapped 127.x, or unconnected.
bool loopback_or_unset(const std::string& entry) {
  const std::string hex = entry.substr(entry.find(' ') + 1);
  // An IPv4 address is stored little-endian, so the first octet is the last byte pair: "0100007F"
  // ends in "7F" and passes.
  if (hex.size() == 8) return hex == "00000000" || hex.substr(6) == "7F";
  if (hex.size() == 32)
    return hex == std::string(32, '0') || hex == "00000000000000000000000001000000" ||
           (hex.substr(0, 16) == "0000000000000000" && hex.substr(16, 8) == "FFFF0000" && hex.substr(30) == "7F");
  return false;
}

httplib::Result get(const std::string& url, const std::string& range = "", bool head = false) {
  const std::string prefix = "http://127.0.0.1:";
  const auto slash = url.find('/', prefix.size());
  httplib::Client c("127.0.0.1", std::stoi(url.substr(prefix.size(), slash - prefix.size())));
  c.set_read_timeout(60);
  httplib::Headers h;
  if (!range.empty()) h.emplace("Range", range);
  return head ? c.Head(url.substr(slash).c_str(), h) : c.Get(url.substr(slash).c_str(), h);
}

class CliStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in tmpl in place and returns it, so dir_ is a fresh, unique
    // folder.
    char tmpl[] = "/tmp/tavlo-cli-streamXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    hosts_ = dir_ + "/hosts.ini";
    cache_ = dir_ + "/cache";
    fs::create_directories(cache_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write_hosts(const std::string& peers) {
    // DHT, local discovery, UPnP and NAT-PMP are off, and the session listens on a loopback port
    // chosen by the system. peers is empty for the magnet run.
    std::ofstream(hosts_) << "[Stream]\ndht=0\nlsd=0\nupnp=0\nnatpmp=0\nlisten=127.0.0.1:0\npeers=" << peers << "\n";
  }
  std::string dir_, hosts_, cache_;
};

}  // namespace

TEST_F(CliStream, ServesTheLargestFileUntilSigtermThenEmptiesTheCache) {
  const std::int64_t size = 4 * MiB + 321;
  LoopbackSeeder seeder(dir_ + "/seed", "clip.mkv", static_cast<std::size_t>(size), 64 * 1024);
  // The body runs twice: once with the magnet and no peers listed, once with the .torrent file and
  // the seeder's endpoint as the only peer.
  for (const bool magnet : {true, false}) {
    SCOPED_TRACE(magnet ? "magnet" : ".torrent");
    write_hosts(magnet ? "" : seeder.endpoint());
    StreamProcess p({magnet ? seeder.magnet() : seeder.torrent_path(), "--cache", cache_, "--timeout", "30"}, hosts_,
                    dir_ + "/err");
    const std::string out = p.output(30000);
    // Exactly one line within 30 s: the address. Standard error is added to the failure message.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out << slurp_file(dir_ + "/err");
    const std::string url = out.substr(0, out.size() - 1);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 9), "/clip.mkv");

    auto whole = get(url);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/x-matroska");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_TRUE(whole->body == seeder.data()) << "the whole GET is not the file";
    // Byte ranges are inclusive, so 1000-1999 is 1000 bytes, starting at offset 1000.
    auto part = get(url, "bytes=1000-1999");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000-1999/" + std::to_string(size));
    EXPECT_TRUE(part->body == seeder.data().substr(1000, 1000));
    // The suffix range "-21" asks for the last 21 bytes, which start at offset 4194625 - 21 =
    // 4194604.
    auto tail = get(url, "bytes=-21");
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->body == seeder.data().substr(static_cast<std::size_t>(size - 21)));
    auto head = get(url, "", true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(size));
    auto past = get(url, "bytes=" + std::to_string(size) + "-");
    ASSERT_TRUE(past);
    EXPECT_EQ(past->status, 416);
    EXPECT_EQ(past->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
    auto other = get(url.substr(0, url.rfind('/')) + "/other.mkv");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);

    const std::vector<std::string> sockets = socket_addresses(p.pid());
    EXPECT_GE(sockets.size(), 4u);  // at least the HTTP server and the session's listen sockets
    for (const std::string& a : sockets) EXPECT_TRUE(loopback_or_unset(a)) << a;
    bool cached = false;
    // The file's name turns up somewhere under the given cache folder while streaming.
    for (const auto& e : fs::recursive_directory_iterator(cache_)) cached = cached || e.path().filename() == "clip.mkv";
    EXPECT_TRUE(cached) << "the pieces were not in the cache folder given";

    ::kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(20000), 0) << slurp_file(dir_ + "/err");
    // Nothing was printed after the address, even on exit.
    EXPECT_EQ(p.rest(), out) << "more than one line";
    EXPECT_TRUE(fs::is_empty(cache_)) << "the cache folder keeps what was downloaded";
  }
}

// Each case runs the CLI to the end, from dir_ as working folder. Every case must print nothing on
// standard output, exit with the listed status, and name its problem on standard error.
TEST_F(CliStream, ExitCodesForTimeOutAndMalformedInput) {
  write_hosts("");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"magnet:?xt=urn:btih:" + std::string(40, 'b'), "--timeout", "0.5", "--cache", cache_}, 1, "no metadata"},
      {{"magnet:?xt=urn:btih:123", "--cache", cache_}, 2, "btih"},
      {{dir_ + "/missing.torrent"}, 2, "no such file"},
      {{hosts_, "--cache", cache_}, 2, "not a .torrent"},  // a file, but no torrent
      {{}, 2, "no link"},
      {{"magnet:?xt=urn:btih:" + std::string(40, 'b'), "--timeout", "soon"}, 2, "--timeout"},
      {{"magnet:?xt=urn:btih:" + std::string(40, 'b'), "--bogus"}, 2, "unknown option"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "stream");
    const CliRun r = run_cli(TAVLO_CLI, args, {{"TAVLO_HOSTS", hosts_}}, dir_);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // No case, including the one that timed out after 0.5 s, left anything in the cache folder.
  EXPECT_TRUE(fs::is_empty(cache_));
}
