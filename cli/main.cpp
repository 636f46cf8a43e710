// tavlo-cli: diagnostic commands over the program's own engine and clients.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cloud_command.h"
#include "cli/favourites_command.h"
#include "cli/fetch_command.h"
#include "cli/search_command.h"
#include "cli/stream_command.h"
#include "platform/files.h"
#include "web/http_request.h"

int main(int argc, char** argv) {
  tavlo::fail_oversized_writes();  // a file size limit fails a write ("not changed"), never the run
  tavlo::http_global_init();
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavlo-cli COMMAND ...  (commands: fetch, search, cloud, favourites, stream)\n");
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  const std::string cmd = argv[1];
  if (cmd == "fetch") return tavlo::fetch_command(args);
  if (cmd == "search") return tavlo::search_command(args);
  if (cmd == "cloud") return tavlo::cloud_command(args);
  if (cmd == "favourites") return tavlo::favourites_command(args);
  if (cmd == "stream") return tavlo::stream_command(args);
  std::fprintf(stderr, "tavlo-cli: unknown command %s\n", cmd.c_str());
  return 2;
}
