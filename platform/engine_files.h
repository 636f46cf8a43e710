// The files of the request engine, through the platform's one read and one atomic write:
// the certificate authorities it trusts and the file its cookie store persists to.
#pragma once

#include <string>

namespace tavlo {

// Trust `ca_file` (PEM) besides the system's authorities; "" = the system's alone.
void trust_extra_ca_file(const std::string& ca_file);
// Loads the cookie store from `path` when the file is there and persists the store to it
// after every change (mode 0600: it holds session cookies; an existing file keeps its
// mode); "" = memory only from now on. The window and tavlo-cli share the file: a save
// writes this process's changes since its last save into the file as it now stands, under
// the folder's lock, so cookies another process saved meanwhile stay.
void cookie_store_use_file(const std::string& path);
// Why the last save of the cookie file failed; "" when it went well (or none was made).
std::string cookie_file_problem();

}  // namespace tavlo
