// The start of the program: the files it keeps, then the window.
#pragma once

#include <string>

#include "app/main_window.h"

namespace tavlo {

inline constexpr const char* LAUNCHER_FILE_NAME = "Tavlo影音盒.desktop";
inline constexpr const char* LAUNCHER_NAME = "Tavlo影音盒";
inline constexpr const char* UPDATER_FILE_NAME = "Updata.exe";

// Makes or overwrites the desktop launcher unless the program runs from the desktop folder.
// `program_folder` has no trailing "/", `desktop_folder` has one. true when written.
bool make_desktop_shortcut(const std::string& program_folder, const std::string& desktop_folder,
                           const std::string& executable_name);

// The file work of a start, before the window is made: the data folder and the cookie file
// in it, the hosts file, the desktop launcher, the blank favourites database, a leftover
// updater removed, the updater's settings entries.
WindowFiles prepare_program_files();

// The process entry: the files, the window, the message loop.
int program_start(int argc, char** argv);

}  // namespace tavlo
