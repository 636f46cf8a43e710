#include "shell/artwork.h"

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>

#include <future>
#include <mutex>

#include "platform/qt/picture_button.h"
#include "shell/event_hook.h"

static void init_art_resources() { Q_INIT_RESOURCE(art); }

namespace tavlo {

void init_artwork() {
  static bool done = false;
  if (done) return;
  done = true;
  init_art_resources();
}

static QString art_path(const QString& name) { return QStringLiteral(":/art/") + name + ".gif"; }

bool art_exists(const QString& name) { return QFile::exists(art_path(name)); }

namespace {

// A picture in the pixel format the window paints from, so that turning it into a pixmap
// on the window thread converts nothing.
QImage decode(const QString& name) {
  QImageReader reader(art_path(name));
  QImage image = reader.read();
  if (image.isNull()) return image;
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32);
}

struct Preload {
  std::mutex m;
  bool started = false;
  std::future<QHash<QString, QImage>> decoding;
  QHash<QString, QImage> ready;  // taken from `decoding`, each handed out once
};

Preload& preload() {
  static Preload* p = new Preload;  // the worker may still run while statics go
  return *p;
}

// The preloaded picture `name`, or a null image when it was not asked for (or is gone).
QImage take_preloaded(const QString& name) {
  Preload& p = preload();
  std::lock_guard<std::mutex> l(p.m);
  if (p.decoding.valid()) p.ready = p.decoding.get();
  return p.ready.take(name);
}

}  // namespace

void art_preload(const QStringList& names) {
  init_artwork();
  Preload& p = preload();
  std::lock_guard<std::mutex> l(p.m);
  if (p.started) return;
  p.started = true;
  p.decoding = std::async(std::launch::async, [names] {
    QHash<QString, QImage> out;
    for (const QString& n : names) out.insert(n, decode(n));
    return out;
  });
}

QPixmap art(const QString& name, QSize size) {
  init_artwork();
  QImage image = take_preloaded(name);
  if (image.isNull()) image = decode(name);
  if (!image.isNull()) return QPixmap::fromImage(std::move(image));
  // A missing picture must not leave a hole in the window: a neutral panel instead.
  QPixmap stand_in(size.isValid() ? size : QSize(1, 1));
  stand_in.fill(QColor(0x2b, 0x3a, 0x4f));
  QPainter p(&stand_in);
  p.setPen(QColor(0x55, 0x6a, 0x88));
  p.drawRect(0, 0, stand_in.width() - 1, stand_in.height() - 1);
  return stand_in;
}

QMovie* art_movie(const QString& name, QLabel* box) {
  init_artwork();
  if (!art_exists(name)) return nullptr;
  auto* m = new QMovie(art_path(name), QByteArray("gif"), box);
  m->setCacheMode(QMovie::CacheAll);
  box->setMovie(m);
  // A box hidden with its page or window gets a hide event of its own, and a show event
  // when it appears again.
  hook_events(box, [m](QEvent* e) {
    if (e->type() == QEvent::Show) {
      if (m->state() == QMovie::NotRunning) m->start();
      else m->setPaused(false);
    } else if (e->type() == QEvent::Hide && m->state() == QMovie::Running) {
      m->setPaused(true);
    }
    return false;
  });
  if (box->isVisible()) m->start();
  return m;
}

QStringList button_art_names(const char* stem, bool with_disabled) {
  const QString s = QString::fromUtf8(stem);
  QStringList names{s + "_normal", s + "_hot"};
  if (with_disabled) names << s + "_disabled";
  return names;
}

void set_button_art(PictureButton* b, const char* stem, bool with_disabled) {
  const QStringList n = button_art_names(stem, with_disabled);
  const QSize size = b->size();
  b->set_pictures(art(n[0], size), art(n[1], size), with_disabled ? art(n[2], size) : QPixmap());
}

void set_box_art(QLabel* box, const char* name) {
  box->setPixmap(art(QString::fromUtf8(name), box->size()));
}

}  // namespace tavlo
