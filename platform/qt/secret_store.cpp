#include "platform/qt/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace tavlo {

namespace {

// The names under which a session's secret store answers on its bus.
const char* const STORE_SERVICES[] = {"org.freedesktop.secrets", "org.kde.kwalletd6",
                                      "org.kde.kwalletd5"};

SecretResult result_of(QKeychain::Error e) {
  switch (e) {
    case QKeychain::NoError:
      return SecretResult::kDone;
    case QKeychain::EntryNotFound:
      return SecretResult::kMissing;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return SecretResult::kNoStore;
    default:
      return SecretResult::kRefused;
  }
}

// Starts `job` and waits for it, the thread's events handled meanwhile. The job deletes
// itself once it has finished, also after a wait that gave up on it.
SecretResult run(QKeychain::Job* job, const std::function<void(QKeychain::Job*)>& on_done = nullptr) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a plain file behind the user's back
  QEventLoop loop;
  // No answer in time counts as a refusal: the secret is then kept nowhere.
  SecretResult result = SecretResult::kRefused;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
    result = result_of(j->error());
    if (on_done && result == SecretResult::kDone) on_done(j);
    loop.quit();
  });
  QTimer::singleShot(SECRET_STORE_WAIT_MS, &loop, &QEventLoop::quit);
  job->start();
  loop.exec();
  return result;
}

}  // namespace

bool desktop_secret_store_present() {
  // Only a session the desktop gave us: asking for a bus without one would start a bus of
  // our own on the display (autolaunch), and a store there that nobody can unlock.
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (address.isEmpty() && (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus")))
    return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  QDBusConnectionInterface* i = bus.interface();
  const QStringList activatable = i->activatableServiceNames();
  for (const char* name : STORE_SERVICES) {
    const QString s = QString::fromLatin1(name);
    if (i->isServiceRegistered(s) || activatable.contains(s)) return true;
  }
  return false;
}

SecretStore desktop_secret_store(const QString& service) {
  SecretStore store;
  store.write = [service](const std::string& key, const std::string& secret) {
    if (!desktop_secret_store_present()) return SecretResult::kNoStore;
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromStdString(secret));
    return run(job);
  };
  store.read = [service](const std::string& key, std::string* secret) {
    if (!desktop_secret_store_present()) return SecretResult::kNoStore;
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(QString::fromStdString(key));
    return run(job, [secret](QKeychain::Job* j) {
      *secret = static_cast<QKeychain::ReadPasswordJob*>(j)->textData().toStdString();
    });
  };
  store.remove = [service](const std::string& key) {
    if (!desktop_secret_store_present()) return SecretResult::kNoStore;
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(QString::fromStdString(key));
    return run(job);
  };
  return store;
}

}  // namespace tavlo
