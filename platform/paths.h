// Folders of the desktop session (XDG, the rule Qt's QStandardPaths follows) and of the
// running program, and the data folder where the program keeps its per-user files. The
// program, the command-line front end, the hosts lookup and the updater all find their
// files through here. UTF-8 paths. No Qt here.
#pragma once

#include <string>

namespace tavlo {

inline constexpr const char* DATA_FOLDER_NAME = "Tavlo影音";
inline constexpr const char* SETTINGS_FILE_NAME = "my.kzv";
inline constexpr const char* FAVOURITES_FILE_NAME = "Favorites.mdb";
inline constexpr const char* COOKIE_FILE_NAME = "cookies.txt";
inline constexpr const char* HOSTS_FILE_NAME = "hosts.ini";
inline constexpr const char* CLOUD_SESSION_FILE_NAME = "cloud-session.ini";

// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME" expanded), else
// $HOME/Documents; no trailing "/". "" when there is no home folder to start from.
std::string documents_folder();
// The same for XDG_DESKTOP_DIR ($HOME/Desktop), always ending in "/"; "" when unknown.
std::string desktop_folder();
// documents_folder() + "/Tavlo影音" ("" when the documents folder is unknown).
std::string data_folder();
// A file of the data folder ("" when the data folder is unknown).
std::string data_file(const char* name);

// A folder private to this user for sockets and locks: $XDG_RUNTIME_DIR when it is a
// folder of ours that nobody else may enter, else "tavlo-UID" in $TMPDIR (or /tmp), made
// with mode 0700 and used only while it is ours and closed to others. "" when neither is.
std::string runtime_folder();

std::string executable_path();  // the running executable, links resolved
std::string program_folder();   // its folder, no trailing "/"
std::string executable_name();  // its file name only

}  // namespace tavlo
