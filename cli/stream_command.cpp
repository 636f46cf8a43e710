#include "cli/stream_command.h"

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/hosts.h"
#include "stream/link.h"
#include "stream/stream.h"

namespace tavlo {
namespace {

int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli stream: %s\nusage: tavlo-cli stream LINK [--timeout SECONDS] [--cache DIR]\n",
               why.c_str());
  return 2;
}

}  // namespace

int stream_command(const std::vector<std::string>& args) {
  std::string link, cache;
  double timeout_s = stream::METADATA_TIMEOUT_MS / 1000.0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--timeout") {
      if (i + 1 >= args.size()) return usage("--timeout needs SECONDS");
      const std::string& v = args[++i];
      char* end = nullptr;
      errno = 0;
      timeout_s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(timeout_s) || timeout_s <= 0 ||
          timeout_s > 24 * 3600)
        return usage("--timeout takes a number of seconds above 0, not \"" + v + "\"");
    } else if (a == "--cache") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage("--cache needs DIR");
      cache = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (link.empty()) {
      link = a;
    } else {
      return usage("more than one link");
    }
  }
  if (link.empty()) return usage("no link");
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
  signal(SIGPIPE, SIG_IGN);

  stream::Config config;
  config.swarm = load_hosts().stream;
  config.cache_root = cache;
  stream::stream_configure(config);
  stream::OpenOptions options;
  options.metadata_timeout_ms = static_cast<int>(std::lround(timeout_s * 1000));
  bool signalled = false;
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

}  // namespace tavlo
