// tavlo-cli cloud COMMAND ...: exit 0 done, 1 failed, 2 bad arguments, 3 a code is needed.
#pragma once

#include "cli/command_line.h"

namespace tavlo {

// Declares `cloud` and its commands on tavlo-cli's parser.
CliCommand add_cloud_command(CLI::App& cli);

}  // namespace tavlo
