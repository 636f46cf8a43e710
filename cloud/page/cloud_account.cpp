/*
 * Keeps the account's session behind one mutex: session() and cookies() return copies taken under
 * the lock, while merge_cookies and change alter the held session in place. code_picture turns
 * verification-image bytes into a pixmap, refusing empty or oversized files and images too large
 * to decode.
 */
#include "cloud/page/cloud_account.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "web/bounds.h"
#include "web/http_request.h"

namespace tavlo {

CloudSession CloudAccount::session() const {
  std::lock_guard<std::mutex> hold(m_);
  return session_;
}

std::string CloudAccount::cookies() const {
  std::lock_guard<std::mutex> hold(m_);
  return session_.account_cookies;
}

void CloudAccount::merge_cookies(std::string returned) {
  std::lock_guard<std::mutex> hold(m_);
  apply_returned_cookies(session_, std::move(returned));
}

// fn runs while m_ is held, so it must not call back into this account: the mutex is not
// recursive.
void CloudAccount::change(const std::function<void(CloudSession&)>& fn) {
  std::lock_guard<std::mutex> hold(m_);
  fn(session_);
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
  // Four bytes per pixel are assumed; a 100x42 code image needs 16,800 bytes.
  if (!size.isValid() || size.isEmpty() ||
      qint64(size.width()) * size.height() * 4 > qint64(MAX_CODE_IMAGE_DECODE_MIB) * 1024 * 1024)
    return {};
  const QImage picture = reader.read();
  if (picture.isNull()) return {};
  return QPixmap::fromImage(picture);
}

}  // namespace tavlo
