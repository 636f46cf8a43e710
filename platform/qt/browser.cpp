#include "platform/qt/browser.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QNetworkCookie>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineLoadingInfo>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QDesktopServices>
#include <QLocale>
#include <QTimer>
#include <mutex>
#include <unordered_set>
#include <sstream>

#include "web/http_request.h"
#include "web/bounds.h"

namespace tavlo {

namespace {

// Addresses fetched afresh since the cache was last cleared. The first request for any
// other address is sent past the cache, so nothing cached before the clearing is served.
struct FreshAfterClear {
  std::mutex m;
  bool active = false;
  std::unordered_set<std::string> fetched;
};

FreshAfterClear& fresh_after_clear() {
  static FreshAfterClear* f = new FreshAfterClear;  // the profile may outlive statics
  return *f;
}

class CacheBypass : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
    FreshAfterClear& f = fresh_after_clear();
    {
      std::lock_guard<std::mutex> l(f.m);
      if (!f.active) return;
      const std::string key = url.toString(QUrl::RemoveFragment).toStdString();
      if (f.fetched.count(key)) return;
      if (f.fetched.size() < FRESH_ADDRESSES_MAX) f.fetched.insert(key);
    }
    // The engine's cache reads this header as "fetch from the network" and stores the new
    // answer, so later requests may use that.
    info.setHttpHeader("Cache-Control", "no-cache");
  }
};

// A pop-up that goes to the user's browser: its first address is handed over, and the
// page, never shown, goes away.
class ExternalPopupPage : public QWebEnginePage {
 public:
  explicit ExternalPopupPage(QWebEngineProfile* profile) : QWebEnginePage(profile) {
    QTimer::singleShot(EXTERNAL_POPUP_WAIT_MS, this, [this] { deleteLater(); });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    if (!main_frame) return false;
    if (!handed_over_ && url.scheme() != QLatin1String("about")) {
      handed_over_ = true;
      open_in_default_browser(url);
      deleteLater();
    }
    return false;
  }

 private:
  bool handed_over_ = false;
};

// The browsers' page: new-window requests go through the browser's rule.
class BrowserPage : public QWebEnginePage {
 public:
  BrowserPage(QWebEngineProfile* profile, Browser* view) : QWebEnginePage(profile, view), view_(view) {}

 protected:
  QWebEnginePage* createWindow(WebWindowType) override {
    return view_ ? view_->new_window_page() : nullptr;
  }

 private:
  QPointer<Browser> view_;
};

long long now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace


QWebEngineProfile* web_profile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    // A disk cache that can be cleared like the temporary Internet files; cookies are not
    // kept by the profile: the engine's store is the one that persists.
    auto* p = new QWebEngineProfile(QStringLiteral("tavlo"), QCoreApplication::instance());
    p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    p->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    p->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    p->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    p->setUrlRequestInterceptor(new CacheBypass(p));
    // Pages are told the program's language (set before the engine started).
    p->setHttpAcceptLanguage(QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-')));
    profile = p;
  }
  return profile;
}

bool parse_netscape_cookie_line(const std::string& raw, NetscapeCookie& out) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  out = NetscapeCookie{};
  static const std::string http_only = "#HttpOnly_";
  if (line.compare(0, http_only.size(), http_only) == 0) {
    out.http_only = true;
    line.erase(0, http_only.size());
  } else if (line.empty() || line[0] == '#') {
    return false;
  }
  std::vector<std::string> f;
  std::string::size_type at = 0;
  while (f.size() < 6) {
    auto tab = line.find('\t', at);
    if (tab == std::string::npos) return false;
    f.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
  f.push_back(line.substr(at));  // the value may be empty and may hold anything but a tab
  if (f[0].empty() || f[5].empty()) return false;
  out.domain = f[0];
  out.include_subdomains = f[1] == "TRUE";
  out.path = f[2].empty() ? "/" : f[2];
  out.secure = f[3] == "TRUE";
  try {
    out.expires = std::stoll(f[4]);
  } catch (...) {
    out.expires = 0;
  }
  out.name = f[5];
  out.value = f[6];
  return true;
}

void copy_cookie_store_to_profile() {
  QWebEngineCookieStore* store = web_profile()->cookieStore();
  std::istringstream lines(cookie_store_dump());
  std::string line;
  while (std::getline(lines, line)) {
    NetscapeCookie c;
    if (!parse_netscape_cookie_line(line, c)) continue;
    QNetworkCookie q(QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value));
    std::string host = c.domain;
    if (!host.empty() && host[0] == '.') host.erase(0, 1);
    // A host-only cookie gets no domain attribute; the origin alone names its host.
    if (c.include_subdomains) q.setDomain(QString::fromStdString("." + host));
    q.setPath(QString::fromStdString(c.path));
    q.setSecure(c.secure);
    q.setHttpOnly(c.http_only);
    if (c.expires > 0) q.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
    QUrl origin(QString::fromStdString((c.secure ? "https://" : "http://") + host + "/"));
    store->setCookie(q, origin);
  }
}

void clear_profile_cookies() { web_profile()->cookieStore()->deleteAllCookies(); }

void clear_temporary_internet_files() {
  QWebEngineProfile* p = web_profile();
  {
    FreshAfterClear& f = fresh_after_clear();
    std::lock_guard<std::mutex> l(f.m);
    f.active = true;
    f.fetched.clear();
  }
  // The engine's own clearing (clearHttpCache) runs asynchronously and raced the navigation
  // a direct play starts right after it; the bypass above takes effect at once instead.
  const QString cache = p->cachePath();
  if (cache.isEmpty()) return;
  QDirIterator it(cache, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) QFile::remove(it.next());
}

bool open_in_default_browser(const QUrl& address) {
  if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))
    return false;
  return QDesktopServices::openUrl(address);
}

QString Browser::done_text() { return QString::fromUtf8("完成"); }

Browser::Browser(QWidget* parent) : QWebEngineView(parent) {}

Browser::~Browser() {
  // Taking the view down finishes its load; our handlers must not see that half-destroyed
  // view as a Browser.
  disconnect(this, nullptr, this, nullptr);
  if (has_page_) disconnect(page(), nullptr, this, nullptr);
}

void Browser::ensure_page() {
  // The page (and its share of the engine) is made on first use, not with the window.
  if (has_page_) return;
  has_page_ = true;
  auto* page = new BrowserPage(web_profile(), this);
  setPage(page);
  connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& link) {
    status(link.isEmpty() ? done_text() : link);
  });
  connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        ++load_serial_;
        pending_started_ = true;
        status(QString::fromUtf8("正在打开网页 ") + info.url().toString() + QStringLiteral("..."));
        break;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
        load_ended(true);
        break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        load_ended(false);
        break;
      case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Replaced or stopped: it completes nothing.
        ++load_serial_;
        if (pending_started_) pending_.clear();
        break;
    }
  });
}

void Browser::start_afresh() {
  if (!has_page_) return;
  // The old page is the view's child: setPage deletes it, with its renderer's memory.
  has_page_ = false;
  ensure_page();
  ++load_serial_;
}

void Browser::load_ended(bool ok) {
  // A failed load leaves an error page, not what was shown before.
  loaded_ = ok ? url().toString() : QString();
  if (pending_started_) pending_.clear();
  // A load that ended completes, whatever its outcome (a failed one shows its error page):
  // each frame, then the document three times. A newer load makes the report void.
  const unsigned long long serial = ++load_serial_;
  QPointer<Browser> self(this);
  page()->runJavaScript(
      QStringLiteral("window.frames.length"), QWebEngineScript::ApplicationWorld,
      [self, serial](const QVariant& v) {
        if (!self || self->load_serial_ != serial) return;
        const int frames = std::clamp(v.toInt(), 0, MAX_FRAMES_REPORTED);
        for (int i = 0; i < frames + 3; ++i) self->status(done_text());
      });
}

void Browser::status(const QString& text) {
  if (on_status_text) on_status_text(text);
}

void Browser::navigate(const QString& address) {
  ensure_page();
  copy_cookie_store_to_profile();
  pending_ = address;
  pending_started_ = false;
  setUrl(QUrl(address));
}

QString Browser::current_address() const { return pending_.isEmpty() ? loaded_ : pending_; }

void Browser::refuse_context_menu() { setContextMenuPolicy(Qt::NoContextMenu); }

QWebEnginePage* Browser::new_window_page() {
  QWebEngineView* into = nullptr;
  if (on_new_window && on_new_window(into)) {
    if (!into) return nullptr;
    // The pop-up's page must live in the opener's profile.
    if (auto* b = dynamic_cast<Browser*>(into)) b->ensure_page();
    return into->page();
  }
  // The default: the user's own browser, a few at a time.
  const long long now = now_ms();
  std::erase_if(external_opens_, [now](long long t) { return now - t > EXTERNAL_POPUP_WINDOW_MS; });
  if (int(external_opens_.size()) >= EXTERNAL_POPUP_BURST) return nullptr;
  external_opens_.push_back(now);
  return new ExternalPopupPage(web_profile());
}

}  // namespace tavlo
