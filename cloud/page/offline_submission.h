// Offline submission: a magnet link handed to the cloud's offline downloads (the search
// results' and the favourites' "加入百度云"), with the code round in the notice panel.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <string>

#include "cloud/page/cloud_account.h"
#include "shell/notice_panel.h"

namespace tavlo {

class Shell;

// Submits `link` (UTF-8 text, not encoded). UI thread.
using SubmitOffline = std::function<void(const std::string& link)>;

// Said when the service asks again for the code the user has just sent.
inline constexpr const char* OFFLINE_CODE_WRONG_TEXT = "验证码错误，请重新输入！";

class OfflineSubmission {
 public:
  OfflineSubmission(Shell& shell, SharedAccount account);
  OfflineSubmission(const OfflineSubmission&) = delete;
  OfflineSubmission& operator=(const OfflineSubmission&) = delete;

  // Raises the panel with the waiting text and starts the submission.
  void submit(const std::string& link);
  // 提交BN, or Enter in 提交验证码: the last link again, with the typed code.
  void submit_code();
  SubmitOffline submitter() {
    return [this](const std::string& link) { submit(link); };
  }

 private:
  // `answering_code`: the user has just typed the code the service asked for.
  void start(bool answering_code);

  Shell& shell_;
  SharedAccount account_;
  // The panel as the submission uses it: its code question is its own until it ends it.
  NoticePanel notice_;
  std::string link_;  // of the last submission (UTF-8), sent again with a code
};

}  // namespace tavlo
