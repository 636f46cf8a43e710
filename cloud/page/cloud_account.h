// What the cloud pages share: the account as the window keeps it for its run, and the
// pictures of verification codes.
#pragma once

#include "platform/qt/window_side.h"

#include <QPixmap>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/cloud_session.h"
#include "web/text_codecs.h"

namespace tavlo {

// The logged-in account's session (cookies, login token, pending codes). Any thread: every
// read and change goes under its lock. The pages and their workers share it by pointer, so
// a worker that outlives the window still holds it.
class CloudAccount {
 public:
  CloudSession session() const;
  std::string cookies() const;
  // Merged into what the account holds now, not into the copy a request went out with: a
  // login that finished meanwhile keeps its cookies.
  void merge_cookies(std::string returned);
  void change(const std::function<void(CloudSession&)>& fn);

 private:
  mutable std::mutex m_;
  CloudSession session_;
};
using SharedAccount = std::shared_ptr<CloudAccount>;

// A verification image's bytes as a picture; null for anything that is not a small image.
QPixmap code_picture(const Bytes& image);

}  // namespace tavlo
