#include "cloud/page/offline_submission.h"

#include <QLabel>
#include <QLineEdit>

#include "cloud/cloud_offline.h"
#include "web/text_codecs.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui_call.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"

namespace tavlo {

OfflineSubmission::OfflineSubmission(Shell& shell, SharedAccount account)
    : shell_(shell), account_(std::move(account)) {
  const NoticePanel& notice = shell.notice();
  on_click(notice.submit_button(), [this] { submit_code(); });
  on_enter_key(notice.code_box(), [this] { submit_code(); });
}

void OfflineSubmission::submit(const std::string& link) {
  link_ = link;
  shell_.notice().show();
  shell_.notice().set_text(u8("正在加入百度云,请耐心等待......"));
  start();
}

void OfflineSubmission::submit_code() {
  shell_.notice().set_text(u8("正在提交数据,请稍后......"));
  start();
}

void OfflineSubmission::start() {
  // The offline form is GBK: a link it cannot carry is refused, never sent with "?".
  const OfflineTexts texts = offline_texts_of(link_, shell_.notice().code_box()->text().toStdString());
  if (!texts.problem.empty()) {
    shell_.notice().set_text(qs_gbk(texts.problem));
    return;
  }
  // Copies taken now: a play or another submission meanwhile cannot change what goes out.
  const CloudSession s = account_->session();
  OfflineJob job = make_offline_job(texts.link, texts.code, s.offline_vcode, s.login_token, s.account_cookies);
  start_worker([this, job = std::move(job), account = account_, notice = shell_.notice()] {
    const OfflineOutcome out = run_offline_submission(job);
    if (out.answered) {
      account->merge_cookies(out.returned_cookies);
      // Every answer names the code of its own (or none); a request that got no answer
      // leaves the last one.
      account->change([&](CloudSession& s) { s.offline_vcode = out.answer.offline_vcode; });
    }
    const OfflineAnswer& a = out.answer;
    switch (a.effect) {
      case OfflineEffect::kNoPermission:
        notice.set_text(a.message);
        ui_call([this] { shell_.show_page(Page::login); });
        notice.flash();
        break;
      case OfflineEffect::kMessage:
      case OfflineEffect::kFailure:
        notice.set_text(a.message);
        notice.flash();
        break;
      case OfflineEffect::kCodeNeeded:
        notice.set_height(NOTICE_TWO_ROWS);
        notice.set_text(a.message);
        ui_call([notice, image = out.image, fetched = out.image_fetched] {
          QLabel* board = notice.code_picture();
          if (!board) return;
          const QPixmap picture = fetched ? code_picture(image) : QPixmap();
          if (picture.isNull()) board->clear();
          else board->setPixmap(picture);
        });
        break;  // the panel stays open until the code is sent
      case OfflineEffect::kSuccess:
        // The change to the cloud video page starts its list load.
        ui_call([this] { shell_.show_page(Page::cloud_videos); });
        notice.flash();
        break;
      case OfflineEffect::kOther:
        break;  // the panel stays open with its last message
    }
  });
}

}  // namespace tavlo
