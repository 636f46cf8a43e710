// tavlo-cli search KEYWORD [--site N] [--page N | --pages K] [--marks]
#pragma once

#include <string>
#include <vector>

namespace tavlo {

// `args` are the words after "search". Returns the process exit code.
int search_command(const std::vector<std::string>& args);

}  // namespace tavlo
