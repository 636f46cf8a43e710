// The notice panel (one floating panel telling what the program does, with a code row for
// a verification question) and the wait that keeps the window alive.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QWidget;

namespace tavlo {

class PictureButton;

inline constexpr int NOTICE_ONE_ROW = 40;
inline constexpr int NOTICE_TWO_ROWS = 79;
inline constexpr int NOTICE_FLASH_MS = 1500;

// A handle on the window's one panel. Copies share it; a worker may keep a copy and call
// the changes from its own thread (they are carried to the UI thread, in order). Once the
// window is gone the changes do nothing.
//
// Flows share the panel. A flow that asks the user something in it (the code row shown,
// waiting for 提交BN or Enter) asks through a handle of its own (asker()): while its
// question is pending, the texts, heights and flashes of the other flows leave the panel
// as it is, so that none of them swallows the question; the asking flow's own changes go
// through, and its flash ends the question.
class NoticePanel {
 public:
  // Makes 提示框 and its parts on `window`, outside it until shown. UI thread.
  static NoticePanel make(QWidget* window);

  // Placed 180 right and 180 below the search box's own place, raised and shown.
  void show() const;
  void set_text(const std::string& gbk_text) const;  // GBK text
  void set_text(const QString& text) const;
  void set_height(int height) const;
  // One row, a 1500 ms pumped wait, then hidden.
  void flash() const;

  // A handle on the same panel for a flow that asks questions in it.
  NoticePanel asker() const;
  // Through an asker: two rows, `text`, shown and raised, the code box given the keyboard;
  // the question is pending until the asker's flash or end_question().
  void ask(const QString& text) const;
  void end_question() const;
  // UI thread.
  bool question_pending() const;

  // The parts, UI thread only.
  QLabel* panel() const;
  QLabel* label() const;
  QLabel* code_picture() const;  // 画板1
  QLineEdit* code_box() const;   // 提交验证码
  PictureButton* submit_button() const;  // 提交BN

  struct Parts;

 private:
  std::shared_ptr<Parts> parts_;
  bool asker_ = false;
};

// Returns after `ms` milliseconds. On the UI thread events are dispatched meanwhile and the
// thread sleeps between them; on any other thread it simply sleeps.
void pumped_delay(int ms);
// Pumped waits running on the UI thread (tests wait for 0).
int pumped_waits_in_flight();

}  // namespace tavlo
