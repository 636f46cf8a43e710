// tavlo-cli search against curl fetching the same page: a site-1 result page of 40,000
// results (about 8 MB) and one of 1,000 (a real page's size), served on loopback. Each run
// is a whole process, started and waited for; the two programs' runs are interleaved, and
// the medians and their ratio are printed at the end.
//
//   build/bench/bench_search_cli --benchmark_repetitions=15
// TAVLO_CLI=path runs another build's tavlo-cli in its place (to compare two builds).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "site_pages.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A site-1 row of the usual form, about 200 bytes: a Chinese and English name, a size and
// a detail link with the hash.
std::string big_page(int rows) {
  std::string b = "<html><head><meta charset=\"utf-8\"><title>2014</title></head><body><table>\n";
  b.reserve(std::size_t(rows) * 210 + 200);
  for (int i = 0; i < rows; ++i) {
    b += "<tr><td class=\"name\">" + site_pages::name_of(i) + "</td><td class=\"size\">" + site_pages::size_of(i) +
         "</td><td><a href=\"/information/" + site_pages::hash_of(i) + "\">详情</a></td></tr>\n";
  }
  b += "</table><div class=\"pages\"><span class=\"current\">1</span></div></body></html>\n";
  return b;
}

struct Site {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string pages[2];  // 0: 40,000 results, 1: 1,000
  Site() {
    pages[0] = big_page(40000);
    pages[1] = big_page(1000);
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string* p = &pages[req.target.find("small") != std::string::npos ? 1 : 0];
      res.set_content_provider(p->size(), "text/html; charset=utf-8",
                               [p](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(p->data() + offset, std::min(length, p->size() - offset));
                               });
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~Site() {
    server.stop();
    thread.join();
  }
};

Site* site = nullptr;
std::string home, hosts_file;

// Runs `argv` with standard output to /dev/null (or to `out_file`); true when it exited 0.
bool run(const std::vector<std::string>& args, const std::vector<std::string>& env,
         const char* out_file = "/dev/null") {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* cli_path() {
  const char* other = std::getenv("TAVLO_CLI");
  return other && *other ? other : TAVLO_CLI_PATH;
}

std::vector<std::string> cli_env() {
  return {"HOME=" + home, "TAVLO_HOSTS=" + hosts_file, "PATH=/usr/bin:/bin"};
}

// The page's address as each program asks for it: the CLI asks for the first-page form.
std::string page_url(int which) {
  return "http://127.0.0.1:" + std::to_string(site->port) + (which == 0 ? "/search/big/" : "/search/small/");
}

void BM_tavlo_cli(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::vector<std::string> args = {cli_path(), "search", which == 0 ? "big" : "small", "--site", "1"};
  for (auto _ : state)
    if (!run(args, cli_env())) {
      state.SkipWithError("tavlo-cli failed");
      return;
    }
}

void BM_curl(benchmark::State& state) {
  const std::vector<std::string> args = {"/usr/bin/curl", "-s", "-o", "/dev/null", page_url(int(state.range(0)))};
  for (auto _ : state)
    if (!run(args, cli_env())) {
      state.SkipWithError("curl failed");
      return;
    }
}

BENCHMARK(BM_tavlo_cli)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CLI's output for the big page: every result, once.
bool cli_lists_every_result() {
  const std::string out = home + "/out.txt";
  if (!run({cli_path(), "search", "big", "--site", "1"}, cli_env(), out.c_str())) return false;
  std::ifstream f(out);
  std::size_t lines = 0;
  for (std::string line; std::getline(f, line);) ++lines;
  return lines == 40001;  // the rows and "more: no"
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the two programs take turns, so that a change in the machine's load
  // falls on both.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());

  char tmpl[] = "/tmp/tavlo-bench-cli-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  home = tmpl;
  Site s;
  site = &s;
  hosts_file = home + "/hosts.ini";
  std::ofstream(hosts_file) << "[Hosts]\nsite1=127.0.0.1:" << s.port << "\n";
  std::printf("tavlo-cli: %s\npages: %zu bytes (40,000 results), %zu bytes (1,000 results)\n", cli_path(),
              s.pages[0].size(), s.pages[1].size());
  if (!cli_lists_every_result()) {
    std::fprintf(stderr, "tavlo-cli does not list the 40,000 results of the page\n");
    return 1;
  }

  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.print_ratio("BM_tavlo_cli/0", "BM_curl/0", "40,000 results");
  reporter.print_ratio("BM_tavlo_cli/1", "BM_curl/1", "1,000 results");
  fs::remove_all(home);
  return 0;
}
