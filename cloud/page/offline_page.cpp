// Offline submission: "加入百度云" on search results, the add-task worker, the code round
// in the notice panel.
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>

#include "state/app_state.h"
#include "cloud/cloud_offline.h"
#include "cloud/page/cloud_page.h"
#include "shell/handlers.h"
#include "shell/notice_panel.h"
#include "shell/program.h"
#include "platform/qt/qt_text.h"
#include "web/rows.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {

constexpr int MY_FILMS_PAGE = 0;
constexpr int LOGIN_PAGE = 1;
constexpr int CLOUD_VIDEO_PAGE = 2;

void show_pages(int main_page, int my_page) {
  ui_call([main_page, my_page] {
    Ui& u = ui();
    if (!u.主窗口) return;
    u.A高级选择夹->setCurrentIndex(main_page);
    // The change to the cloud video page starts its list load.
    u.B我的影片选择夹->setCurrentIndex(my_page);
  });
}

void offline_worker(const OfflineJob& job) {
  const OfflineOutcome out = run_offline_submission(job);
  if (out.answered) {
    merge_account_cookies(out.returned_cookies);
    // Every answer names the code of its own (or none); a request that got no answer
    // leaves the last one.
    ui_call([vcode = out.answer.offline_vcode] { app_state().offline_vcode = vcode; });
  }
  const OfflineAnswer& a = out.answer;
  switch (a.effect) {
    case OfflineEffect::kNoPermission:
      set_notice_text(a.message);
      show_pages(MY_FILMS_PAGE, LOGIN_PAGE);
      flash_notice();
      break;
    case OfflineEffect::kMessage:
    case OfflineEffect::kFailure:
      set_notice_text(a.message);
      flash_notice();
      break;
    case OfflineEffect::kCodeNeeded:
      set_notice_height(NOTICE_TWO_ROWS);
      set_notice_text(a.message);
      ui_call([image = out.image, fetched = out.image_fetched] {
        QLabel* board = ui().画板1;
        if (!board) return;
        const QPixmap picture = fetched ? code_picture(image) : QPixmap();
        if (picture.isNull()) board->clear();
        else board->setPixmap(picture);
      });
      break;  // the panel stays open until the code is sent
    case OfflineEffect::kSuccess:
      show_pages(MY_FILMS_PAGE, CLOUD_VIDEO_PAGE);
      flash_notice();
      break;
    case OfflineEffect::kOther:
      break;  // the panel stays open with its last message
  }
}

}  // namespace

void start_offline_submission() {
  AppState& s = app_state();
  // Copies taken now: a play or another submission meanwhile cannot change what goes out.
  OfflineJob job = make_offline_job(s.play_address, gbk_of(ui().提交验证码->text()),
                                    s.offline_vcode, s.login_token, account_cookies_copy());
  start_worker([job = std::move(job)] { offline_worker(job); });
}

void add_result_to_cloud() {
  // Without a selected row there is nothing to submit (the bare magnet prefix would go).
  QTreeWidgetItem* row = selected_row(ui().超级列表框1);
  if (!row) return;
  app_state().play_address = magnet_of_hash(gbk_of(row->text(3)));
  show_notice();
  set_notice_text(gbk("正在加入百度云,请耐心等待......"));
  start_offline_submission();
}

void submit_code_pressed() {
  set_notice_text(gbk("正在提交数据,请稍后......"));
  start_offline_submission();
}

}  // namespace tavlo
