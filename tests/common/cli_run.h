// Runs tavlo-cli as a separate process, the way a user or a script does: its own
// environment, standard input from a text, standard output and error kept apart.
#pragma once

#include "file_bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::test {

struct CliRun {
  int status = -1;  // the exit code; -1 when it did not exit by itself
  int signal = 0;   // the signal that ended it, when one did
  std::string out, err;
  std::vector<std::string> lines() const {
    std::vector<std::string> l;
    std::istringstream in(out);
    for (std::string s; std::getline(in, s);) l.push_back(s);
    return l;
  }
};

struct CliSetting {
  std::string name;
  std::string value;
  bool unset = false;
};

inline std::string slurp_file(const std::filesystem::path& p) { return read_bytes(p); }

// `args` follow the program's path; `scratch` is a folder for the three streams' files.
// `file_size_limit` >= 0: the largest file the program may write, in bytes (as `ulimit -f`
// sets it); standard output and error then go through pipes, which the limit leaves alone.
inline CliRun run_cli(const std::string& program, std::vector<std::string> args,
                      const std::vector<CliSetting>& settings, const std::filesystem::path& scratch,
                      const std::string& input = "", long long file_size_limit = -1) {
  args.insert(args.begin(), program);
  const std::filesystem::path in = scratch / "cli-in", out = scratch / "cli-out",
                              err = scratch / "cli-err";
  std::ofstream(in, std::ios::binary) << input;
  const bool piped = file_size_limit >= 0;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (piped && (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const CliSetting& s : settings) {
      if (s.unset) ::unsetenv(s.name.c_str());
      else ::setenv(s.name.c_str(), s.value.c_str(), 1);
    }
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(i, 0);
    ::dup2(piped ? out_pipe[1] : o, 1);
    ::dup2(piped ? err_pipe[1] : e, 2);
    if (piped) {
      for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
      const rlimit limit{rlim_t(file_size_limit), rlim_t(file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  CliRun r;
  if (piped) {
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_ends = 2;
    while (open_ends > 0 && ::poll(fds, 2, -1) > 0) {
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
        if (n > 0) {
          into[k]->append(buf, std::size_t(n));
        } else {
          ::close(fds[k].fd);
          fds[k].fd = -1;
          --open_ends;
        }
      }
    }
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
  if (!piped) {
    r.out = slurp_file(out);
    r.err = slurp_file(err);
  }
  for (const auto& p : {in, out, err}) std::filesystem::remove(p);
  return r;
}

}  // namespace tavlo::test
