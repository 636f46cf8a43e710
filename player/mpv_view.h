// The built-in player's picture: the mpv core drawn through mpv's render API into this
// widget's OpenGL frame buffer (no window of mpv's own). mpv's render thread callback only
// posts to the UI thread (ui_call); every GL call is made there.
#pragma once

#include "platform/qt/window_side.h"

#include <QOpenGLWidget>
#include <memory>

struct mpv_render_context;

namespace tavlo {

class MpvCore;

// Whether this platform draws OpenGL widgets (not the offscreen one, for instance).
bool opengl_widgets_available();

class MpvView : public QOpenGLWidget {
 public:
  MpvView(QWidget* parent, MpvCore& core);
  ~MpvView() override;
  MpvView(const MpvView&) = delete;
  MpvView& operator=(const MpvView&) = delete;

  // A render context exists: frames are drawn.
  bool drawing() const { return render_ != nullptr; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  struct Bridge;
  static void render_update(void* ctx);  // mpv's render thread
  void frame_due();
  void free_render_context();

  MpvCore& core_;
  mpv_render_context* render_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
};

}  // namespace tavlo
