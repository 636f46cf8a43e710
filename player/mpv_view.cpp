#include "player/mpv_view.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <atomic>

#include "platform/qt/ui_call.h"
#include "player/mpv_core.h"
#include "web/debug_log.h"

namespace tavlo {

namespace {

// A load waits this long for the render context before it goes on without a picture.
constexpr int RENDER_CONTEXT_WAIT_MS = 3000;

void* gl_address(void*, const char* name) {
  QOpenGLContext* gl = QOpenGLContext::currentContext();
  return gl ? reinterpret_cast<void*>(gl->getProcAddress(QByteArray(name))) : nullptr;
}

}  // namespace

bool opengl_widgets_available() {
  static const bool available = [] {
    // These platforms draw no OpenGL widget (the offscreen one fails in its window flush).
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) return false;
    QOpenGLContext probe;
    return probe.create();
  }();
  return available;
}

// What mpv's render thread reaches: a flag that keeps at most one post in the queue, and the
// view, looked at on the UI thread only.
struct MpvView::Bridge {
  std::atomic<bool> posted{false};
  QPointer<MpvView> view;
};

void MpvView::render_update(void* ctx) {
  std::shared_ptr<Bridge> b = *static_cast<std::shared_ptr<Bridge>*>(ctx);
  if (b->posted.exchange(true)) return;
  ui_call([b] {
    b->posted = false;
    if (MpvView* v = b->view) v->frame_due();
  });
}

MpvView::MpvView(QWidget* parent, MpvCore& core)
    : QOpenGLWidget(parent), core_(core), bridge_(std::make_shared<Bridge>()) {
  bridge_->view = this;
  setFocusPolicy(Qt::StrongFocus);
  core_.expect_picture();
  // Shown, the widget makes its GL context and calls initializeGL; a widget that is never
  // shown in time lets the load go on without a picture.
  QPointer<MpvView> self = this;
  QTimer::singleShot(RENDER_CONTEXT_WAIT_MS, this, [self] {
    if (self && !self->render_) self->core_.picture_ready(false);
  });
}

MpvView::~MpvView() {
  makeCurrent();
  free_render_context();
  doneCurrent();
}

void MpvView::initializeGL() {
  debug_log("player: initializeGL");
  if (core_.handle() && !render_) {
    mpv_opengl_init_params gl{&gl_address, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&render_, core_.handle(), params) < 0) {
      render_ = nullptr;
    } else {
      mpv_render_context_set_update_callback(render_, &MpvView::render_update, &bridge_);
      // The render context goes with the widget's GL context.
      connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        debug_log("player: GL context about to be destroyed");
        makeCurrent();
        free_render_context();
        doneCurrent();
      });
    }
  }
  core_.picture_ready(render_ != nullptr);
}

void MpvView::free_render_context() {
  if (!render_) return;
  mpv_render_context_set_update_callback(render_, nullptr, nullptr);
  mpv_render_context_free(render_);
  render_ = nullptr;
}

void MpvView::paintGL() {
  if (!render_) return;
  mpv_render_frame_info next{};
  const bool fresh =
      mpv_render_context_get_info(render_, mpv_render_param{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next}) >= 0 &&
      (next.flags & MPV_RENDER_FRAME_INFO_PRESENT) && !(next.flags & MPV_RENDER_FRAME_INFO_REDRAW);
  const qreal ratio = devicePixelRatioF();
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), static_cast<int>(width() * ratio),
                     static_cast<int>(height() * ratio), 0};
  int flip = 1;
  int block = 0;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_FLIP_Y, &flip},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(render_, params);
  if (fresh) core_.frame_drawn();
}

void MpvView::frame_due() {
  if (!render_) return;
  // A hidden or minimised window is not painted, and mpv would wait on frames nobody draws.
  if (!isVisible() || (window() && window()->isMinimized())) {
    makeCurrent();
    paintGL();
    doneCurrent();
    return;
  }
  update();
}

}  // namespace tavlo
