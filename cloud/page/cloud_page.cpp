// The cloud pages of the window: login, the cloud video list, offline downloads. This file
// holds what they share.
#include "cloud/page/cloud_page.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QTreeWidget>
#include <QUrl>
#include <memory>
#include <mutex>

#include "state/app_state.h"
#include "web/bounds.h"
#include "shell/handlers.h"
#include "web/http_request.h"
#include "shell/program.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

bool run_pumped(std::function<void()> job) {
  struct Wait {
    bool done = false;
    QEventLoop* loop = nullptr;
  };
  auto wait = std::make_shared<Wait>();
  start_worker([job = std::move(job), wait]() mutable {
    job();
    job = nullptr;
    ui_call([wait] {
      wait->done = true;
      if (wait->loop) wait->loop->quit();
    });
  });
  while (!wait->done) {
    QEventLoop loop;
    wait->loop = &loop;
    const int rc = loop.exec();
    wait->loop = nullptr;
    // The application is quitting and refuses new loops: the job finishes on its own.
    if (rc != 0) return false;
  }
  return true;
}

QPixmap code_picture(const Bytes& image) {
  if (image.empty() || image.size() > MAX_CODE_IMAGE_BYTES) return {};
  QByteArray data(image.data(), static_cast<qsizetype>(image.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The header tells the bitmap's size; a small file that unpacks to a huge bitmap is
  // refused before it is decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() ||
      qint64(size.width()) * size.height() * 4 > qint64(MAX_CODE_IMAGE_DECODE_MIB) * 1024 * 1024)
    return {};
  const QImage picture = reader.read();
  if (picture.isNull()) return {};
  return QPixmap::fromImage(picture);
}

QTreeWidgetItem* selected_row(QTreeWidget* list) {
  if (!list) return nullptr;
  const QList<QTreeWidgetItem*> rows = list->selectedItems();
  if (rows.isEmpty() || rows.first()->text(0).isEmpty()) return nullptr;
  return rows.first();
}

std::string account_cookies_copy() {
  AppState& s = app_state();
  std::lock_guard<std::mutex> hold(s.account_lock);
  return s.account_cookies;
}

void merge_account_cookies(std::string returned) {
  AppState& s = app_state();
  std::lock_guard<std::mutex> hold(s.account_lock);
  // Merged into what the account holds now, not into the copy the request went out with:
  // a login that finished meanwhile keeps its cookies.
  merge_cookies(s.account_cookies, returned);
}

void replace_account_cookies(std::string cookies) {
  AppState& s = app_state();
  std::lock_guard<std::mutex> hold(s.account_lock);
  s.account_cookies = std::move(cookies);
}

void open_in_browser(const std::string& address) {
  QDesktopServices::openUrl(QUrl(qs_gbk(address)));
}

}  // namespace tavlo
