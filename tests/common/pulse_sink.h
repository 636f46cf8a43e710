// A private PulseAudio server with one null sink, for tests that must hear the player: there
// is no sound card on these machines, and a null sink plays like one. What reaches the sink
// is read back from its monitor, so a test sees sound, not only mpv's word for it. The server
// ends with the test process (parent-death signal) and when this object goes.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "poll_until.h"

namespace tavlo::test {

class PulseSink {
 public:
  static constexpr const char* SINK = "tavlo_test";
  PulseSink() = default;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;
  ~PulseSink() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!poll_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3000)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Starts the server with its socket and state in `dir` and points this process's clients
  // at it (PULSE_SERVER). False when it did not answer within half a minute.
  bool start(const std::string& dir) {
    server_ = "unix:" + dir + "/native";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::setenv("HOME", dir.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
      const std::string sink = std::string("module-null-sink sink_name=") + SINK;
      const std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native";
      std::freopen("/dev/null", "w", stderr);
      std::freopen("/dev/null", "w", stdout);
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "-L", sink.c_str(), "-L", socket.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
    const std::string probe = "PULSE_SERVER=" + server_ + " pactl list short sinks 2>/dev/null | grep -q " + SINK;
    return poll_until([&] { return std::system(probe.c_str()) == 0; }, 30000);
  }

  // The loudest sample (of 32767) in `ms` of what the sink plays, read from its monitor;
  // -1 when nothing could be read.
  int loudest_sample(int ms) const {
    const int rate = 8000;
    const std::size_t want = static_cast<std::size_t>(rate) * 2 * ms / 1000;
    const std::string command = "PULSE_SERVER=" + server_ + " timeout " + std::to_string(ms / 1000 + 5) +
                                " parec --raw --format=s16le --rate=" + std::to_string(rate) +
                                " --channels=1 -d " + SINK + ".monitor 2>/dev/null | head -c " + std::to_string(want);
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    std::string pcm;
    char buf[4096];
    std::size_t n;
    while (pcm.size() < want && (n = std::fread(buf, 1, sizeof buf, p)) > 0) pcm.append(buf, n);
    ::pclose(p);
    if (pcm.size() < 2) return -1;
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
      const int v = static_cast<short>(static_cast<unsigned char>(pcm[i]) | (static_cast<unsigned char>(pcm[i + 1]) << 8));
      loudest = std::max(loudest, v < 0 ? -v : v);
    }
    return loudest;
  }

 private:
  pid_t pid_ = 0;
  std::string server_;
};

}  // namespace tavlo::test
