// The desktop's secret store (the Secret Service of the session, or KWallet) through
// QtKeychain: where a remembered password is kept instead of a file. A store is what the
// callers are handed; the desktop's is one, tests hand in their own.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <string>

#include "web/bounds.h"

class QString;

namespace tavlo {

enum class SecretResult {
  kDone,
  kMissing,  // read: nothing is kept under that key
  kNoStore,  // the session has no secret store (a machine without a desktop)
  kRefused,  // there is a store, but it did not take or give the secret (locked, denied, no
             // answer in time)
};

// Keys and secrets are UTF-8. A store without its functions is none.
struct SecretStore {
  std::function<SecretResult(const std::string& key, const std::string& secret)> write;
  std::function<SecretResult(const std::string& key, std::string* secret)> read;
  std::function<SecretResult(const std::string& key)> remove;
};

// Whether the session bus offers a secret store (running, or started when asked for).
bool desktop_secret_store_present();
// The desktop's store, its entries under `service`. Each call waits for its answer (the
// window stays alive meanwhile) for at most SECRET_STORE_WAIT_MS; UI thread.
SecretStore desktop_secret_store(const QString& service);

}  // namespace tavlo
