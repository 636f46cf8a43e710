// tavlo-cli stream LINK [--timeout SECONDS] [--cache DIR]: serves the largest file of a
// magnet or .torrent on loopback until SIGINT or SIGTERM, through the play engine.
#pragma once

#include "cli/command_line.h"

namespace tavlo {

// Declares `stream` on tavlo-cli's parser.
CliCommand add_stream_command(CLI::App& cli);

}  // namespace tavlo
