// tavlo-cli search KEYWORD [--site N] [--page N | --pages K] [--marks]
#pragma once

#include "cli/command_line.h"

namespace tavlo {

// Declares `search` on tavlo-cli's parser.
CliCommand add_search_command(CLI::App& cli);

}  // namespace tavlo
