// The link a program argument stands for: a link with a scheme as given (magnet, ed2k, http…),
// a file:// address as its local path, and a relative path naming an existing file made
// absolute (the window that plays it may run in another folder). No Qt here.
#pragma once

#include <string>

namespace tavlo {

// `argument` as the command line or the desktop (Exec=… %U) gives it; `working_folder` is
// the folder the argument is relative to. Text that is neither a link nor an existing file
// stays as given: it is played as typed.
std::string link_of_argument(const std::string& argument, const std::string& working_folder);

}  // namespace tavlo
