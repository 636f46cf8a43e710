#include "app/settings_file.h"

#include <QString>

#include "app/version.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

// The remembered account's entry in the secret store: one per account name. The store
// keeps UTF-8; names and passwords are GBK here, as the file holds them.
std::string secret_key(const std::string& gbk_name) { return gbk_to_utf8(gbk_name); }

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

void write_updata_entries(const std::string& settings_path) {
  profile_write_many(settings_path, UPDATA_SECTION,
                     {{"Ver", VERSION_TEXT}, {"Exe", utf8_to_gbk(executable_name())}});
}

AccountStore account_store(const std::string& settings_path, SecretStore secrets) {
  AccountStore store;
  store.save = [settings_path, secrets](bool remember, const std::string& name, const std::string& pass) {
    if (!remember || has_line_break(name) || has_line_break(pass) || !secrets.write) {
      write_account_entries(settings_path, remember, name, pass);
      return;
    }
    const SecretResult kept = secrets.write(secret_key(name), gbk_to_utf8(pass));
    if (kept == SecretResult::kNoStore) {
      write_account_entries(settings_path, true, name, pass);
      return;
    }
    // One account is remembered: the secret of the one before goes.
    const std::string before = profile_read(settings_path, ACCOUNT_SECTION, "Name");
    if (!before.empty() && before != name && secrets.remove) secrets.remove(secret_key(before));
    profile_write_many(settings_path, ACCOUNT_SECTION, {{"Lock", "1"}, {"Name", name}}, {"Pass"});
  };
  store.restore = [settings_path, secrets]() -> std::optional<RememberedAccount> {
    if (profile_read(settings_path, ACCOUNT_SECTION, "Lock") != "1") return std::nullopt;
    RememberedAccount kept{profile_read(settings_path, ACCOUNT_SECTION, "Name"),
                           profile_read(settings_path, ACCOUNT_SECTION, "Pass")};
    if (!kept.pass.empty()) {
      // Left in the file by a start without a store: into the store, out of the file.
      if (secrets.write && secrets.write(secret_key(kept.name), gbk_to_utf8(kept.pass)) == SecretResult::kDone)
        profile_write_many(settings_path, ACCOUNT_SECTION, {}, {"Pass"});
      return kept;
    }
    std::string secret;
    if (secrets.read && secrets.read(secret_key(kept.name), &secret) == SecretResult::kDone)
      kept.pass = utf8_to_gbk(secret);
    return kept;
  };
  return store;
}

AccountStore account_store(const std::string& settings_path) {
  return account_store(settings_path, desktop_secret_store(QString::fromUtf8(SECRET_SERVICE_NAME)));
}

}  // namespace tavlo
