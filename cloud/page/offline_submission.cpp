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
    : shell_(shell), account_(std::move(account)), notice_(shell.notice().asker()) {
  on_click(notice_.submit_button(), [this] { submit_code(); });
  on_enter_key(notice_.code_box(), [this] { submit_code(); });
}

void OfflineSubmission::submit(const std::string& link) {
  link_ = link;
  notice_.show();
  notice_.set_text(u8("正在加入百度云,请耐心等待......"));
  start(false);
}

void OfflineSubmission::submit_code() {
  notice_.set_text(u8("正在提交数据,请稍后......"));
  start(true);
}

void OfflineSubmission::start(bool answering_code) {
  // The offline form is GBK: a link it cannot carry is refused, never sent with "?".
  const OfflineTexts texts = offline_texts_of(link_, notice_.code_box()->text().toStdString());
  if (!texts.problem.empty()) {
    notice_.set_text(qs_gbk(texts.problem));
    return;
  }
  // Copies taken now: a play or another submission meanwhile cannot change what goes out.
  const CloudSession s = account_->session();
  OfflineJob job = make_offline_job(texts.link, texts.code, s.offline_vcode, s.login_token, s.account_cookies);
  start_worker([this, job = std::move(job), account = account_, notice = notice_, answering_code] {
    const OfflineOutcome out = run_offline_submission(job);
    // Every answer names the code of its own (or none); one that did not come leaves the last.
    account->change([&](CloudSession& s) { apply_offline_outcome(s, out); });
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
      case OfflineEffect::kOther:
        // An error outside the table: the service's own words, then the panel closes as
        // for the others (left open it would wait for ever).
        notice.set_text(a.message.empty() ? qs_gbk(a.error) : qs_gbk(a.message));
        notice.flash();
        break;
      case OfflineEffect::kCodeNeeded:
        // The service asking again for the code just sent: that code was wrong.
        notice.ask(answering_code ? u8(OFFLINE_CODE_WRONG_TEXT) : qs_gbk(a.message));
        ui_call([notice, image = out.image, fetched = out.image_fetched] {
          QLabel* board = notice.code_picture();
          if (!board) return;
          const QPixmap picture = fetched ? code_picture(image) : QPixmap();
          if (picture.isNull()) board->clear();
          else board->setPixmap(picture);
        });
        break;  // the panel stays open until the code is sent
      case OfflineEffect::kSuccess:
        // The cloud video page loads its list, also when it is the page shown already.
        ui_call([this] { shell_.show_page_again(Page::cloud_videos); });
        notice.set_text(u8(OFFLINE_SUCCESS_TEXT));
        notice.flash();
        break;
    }
  });
}

}  // namespace tavlo
