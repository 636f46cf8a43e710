// The files of the request engine, through the platform's one read and one atomic write:
// the certificate authorities it trusts and the file its cookie store persists to.
#pragma once

#include <string>

namespace tavlo {

// Trust `ca_file` (PEM) besides the system's authorities; "" = the system's alone.
void trust_extra_ca_file(const std::string& ca_file);
// Loads the cookie store from `path` when the file is there and persists the store to it
// after every change (mode 0600: it holds session cookies; an existing file keeps its
// mode); "" = memory only from now on.
void cookie_store_use_file(const std::string& path);

}  // namespace tavlo
