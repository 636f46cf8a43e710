// tavlo-cli favourites list | add NAME SIZE HASH | rm ID | magnet ID
#pragma once

#include "cli/command_line.h"

namespace tavlo {

// Declares `favourites` and its actions on tavlo-cli's parser.
CliCommand add_favourites_command(CLI::App& cli);

}  // namespace tavlo
