// tavlo-cli fetch URL [options]: one request through the engine, every out value as JSON.
#pragma once

#include "cli/command_line.h"

namespace tavlo {

// Declares `fetch` on tavlo-cli's parser.
CliCommand add_fetch_command(CLI::App& cli);

}  // namespace tavlo
