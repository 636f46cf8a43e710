// tavlo-cli stream LINK [--timeout SECONDS] [--cache DIR]: serves the largest file of a
// magnet or .torrent on loopback until SIGINT or SIGTERM, through the play engine.
#pragma once

#include <string>
#include <vector>

namespace tavlo {

int stream_command(const std::vector<std::string>& args);

}  // namespace tavlo
