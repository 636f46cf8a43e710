#pragma once
#include <string>
#include <vector>

namespace tavlo {
// tavlo-cli cloud SUBCOMMAND ...: exit 0 done, 1 failed, 2 bad arguments, 3 a code is needed.
int cloud_command(const std::vector<std::string>& args);
}  // namespace tavlo
