// tavlo-cli favourites list | add NAME SIZE HASH | rm ID | magnet ID
#pragma once

#include <string>
#include <vector>

namespace tavlo {

// `args` are the words after "favourites". Returns the process exit code.
int favourites_command(const std::vector<std::string>& args);

}  // namespace tavlo
