/*
 * Implements the stream command. It checks the link and options, blocks SIGINT and SIGTERM,
 * configures the play engine with the loaded hosts' swarm settings and the cache folder, and opens
 * the link. While the engine waits for metadata, it polls the blocked signals through the stop
 * hook. Once the link is open it prints the served address, sleeps in sigwait until a signal
 * arrives, and then shuts the engine down. Option strings are kept raw and are checked only when
 * the command runs.
 */
#include "cli/stream_command.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/hosts.h"
#include "stream/link.h"
#include "stream/stream.h"

namespace tavlo {
namespace {

const char* const USAGE = "usage: tavlo-cli stream LINK [--timeout SECONDS] [--cache DIR]\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli stream: %s\n%s", why.c_str(), USAGE);
  return EXIT_BAD_ARGUMENTS;
}

// The words as given; which options were given at all.
struct StreamArgs {
  std::string link, timeout, cache;
  const CLI::Option *timeout_given = nullptr, *cache_given = nullptr;
};

// Returns EXIT_BAD_ARGUMENTS for bad options, and 2 for a link that the parser or the engine
// rejects as a link. It returns 1 for any other open failure, and 0 once a signal ends serving.
int stream_link(const StreamArgs& a) {
  double timeout_s = stream::METADATA_TIMEOUT_MS / 1000.0;
  if (a.timeout_given->count() > 0) {
    const std::string& v = a.timeout;
    char* end = nullptr;
    errno = 0;
    timeout_s = std::strtod(v.c_str(), &end);
    // Rejects an empty value, trailing text such as "5s", an out-of-range value, NaN or infinity,
    // zero or less, and anything above a day. A value of "2.5" becomes 2500 ms further down.
    if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(timeout_s) || timeout_s <= 0 ||
        timeout_s > 24 * 3600)
      return usage("--timeout takes a number of seconds above 0, not \"" + v + "\"");
  }
  if (a.cache_given->count() > 0 && a.cache.empty()) return usage("--cache needs DIR");
  if (a.link.empty()) return usage("no link");
  const std::string& link = a.link;
  const std::string& cache = a.cache;
  stream::Link parsed;
  std::string why;
  if (!stream::parse_link(link, &parsed, &why)) {
    std::fprintf(stderr, "tavlo-cli stream: %s\n", why.c_str());
    return 2;
  }

  // The engine's threads inherit this mask: the signals stay pending for this thread, which
  // looks for them while it waits for the metadata and then waits for them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // Ignored, so that a write to a connection the client has closed fails with an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  stream::Config config;
  config.swarm = load_hosts().stream;
  config.cache_root = cache;
  stream::stream_configure(config);
  stream::OpenOptions options;
  options.metadata_timeout_ms = static_cast<int>(std::lround(timeout_s * 1000));
  bool signalled = false;
  // Polls with a zero wait. sigtimedwait takes the signal off the pending set, so the flag latches
  // and later calls keep answering true.
  options.stop = [&] {
    const timespec now{0, 0};
    if (sigtimedwait(&sigs, nullptr, &now) > 0) signalled = true;
    return signalled;
  };
  const stream::Opened opened = stream::stream_open(link, options);
  if (opened.id == 0) {
    stream::stream_shutdown();
    std::fprintf(stderr, "tavlo-cli stream: %s\n", opened.error.c_str());
    return opened.failure == stream::Failure::bad_link ? 2 : 1;
  }
  std::printf("%s\n", opened.url.c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&sigs, &sig);
  stream::stream_shutdown();
  return 0;
}

}  // namespace

CliCommand add_stream_command(CLI::App& cli) {
  auto a = std::make_shared<StreamArgs>();
  CLI::App* app = add_command(cli, "stream", "serve a torrent's largest file over HTTP on loopback", USAGE);
  app->footer("Prints the file's address once the metadata is known, and serves until SIGINT or SIGTERM.");
  app->add_option("LINK", a->link, "a magnet link or a .torrent file")->type_name("");
  a->timeout_given =
      app->add_option("--timeout", a->timeout, "how long to wait for the torrent's metadata (60)")->type_name("SECONDS");
  a->cache_given = app->add_option("--cache", a->cache, "the folder for the downloaded pieces")->type_name("DIR");
  return {app, [a] { return stream_link(*a); }};
}

}  // namespace tavlo
