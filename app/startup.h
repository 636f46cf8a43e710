// The start-up file work of the creation handler, exposed for tests.
#pragma once

#include <string>

namespace tavlo {

inline constexpr const char* LAUNCHER_FILE_NAME = "Tavlo影音盒.desktop";
inline constexpr const char* LAUNCHER_NAME = "Tavlo影音盒";
inline constexpr const char* UPDATER_FILE_NAME = "Updata.exe";

// Makes or overwrites the desktop launcher unless the program runs from the desktop folder.
// `program_folder` has no trailing "/", `desktop_folder` has one. true when written.
bool make_desktop_shortcut(const std::string& program_folder, const std::string& desktop_folder,
                           const std::string& executable_name);

}  // namespace tavlo
