#include "platform/engine_files.h"

#include "platform/files.h"
#include "web/http_request.h"

namespace tavlo {

namespace {
// Debian's bundle of the system's authorities.
constexpr const char* SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
}  // namespace

void trust_extra_ca_file(const std::string& ca_file) {
  std::string extra = ca_file.empty() ? std::string() : read_file(ca_file).value_or("");
  if (extra.empty()) {
    http_set_ca_bundle({});
    return;
  }
  http_set_ca_bundle(read_file(SYSTEM_CA_BUNDLE).value_or("") + "\n" + extra);
}

void cookie_store_use_file(const std::string& path) {
  if (path.empty()) {
    cookie_store_set_saver(nullptr);
    return;
  }
  if (std::optional<std::string> text = read_file(path)) cookie_store_load(*text);
  cookie_store_set_saver([path](const std::string& text) { write_file_atomic(path, text, 0600); });
}

}  // namespace tavlo
