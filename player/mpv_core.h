// The built-in player's mpv: one libmpv core, its options, its events turned into a state
// the window can show, its commands. mpv's threads only post to the UI thread (ui_call);
// every call into mpv happens there. The picture is drawn by MpvView when there is GL.
#pragma once

#include "platform/qt/window_side.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct mpv_handle;
struct mpv_event;

namespace tavlo {

struct MediaTrack {
  std::int64_t id = 0;
  std::string type;  // "video", "audio", "sub"
  std::string title, lang, codec;
  bool selected = false;
  bool picture = false;  // a cover picture, not a film's video
};

// What the player shows and what tests ask of it; kept up to date from mpv's property
// changes on the UI thread.
struct PlaybackState {
  bool loaded = false;   // a file is open (its tracks are known)
  bool paused = false;
  bool buffering = false;  // paused for the cache
  double position = 0, duration = 0;  // seconds
  double volume = 100;
  bool muted = false;
  std::vector<std::pair<double, double>> buffered;  // seconds, from mpv's demuxer cache
  std::vector<MediaTrack> tracks;
  std::string video_codec, audio_codec, audio_output;  // "" while none
  // Errors mpv reported while opening the decoders of this file.
  bool video_decoder_failed = false, audio_decoder_failed = false;
  std::string failed_codec;  // the codec named in the first such error
};

// How a file ended (not when it was stopped or replaced).
struct PlaybackEnd {
  bool error = false;       // mpv gave up on it
  std::string error_text;   // mpv's reason (for the log)
  double position = 0, duration = 0;  // where it was at the end
};

class MpvCore {
 public:
  MpvCore();
  ~MpvCore();
  MpvCore(const MpvCore&) = delete;
  MpvCore& operator=(const MpvCore&) = delete;

  // False when the mpv core could not be made (every call is then ignored).
  bool usable() const { return mpv_ != nullptr; }
  mpv_handle* handle() const { return mpv_; }

  // Opens `url` (UTF-8) and plays it from `start_s` seconds, replacing what played.
  void load(const std::string& url, double start_s = 0);
  // Stops playback; the core stays for the next load.
  void stop();
  // An mpv command, its arguments UTF-8 ("seek", "5", "relative").
  void command(std::vector<std::string> args);
  void set_property(const char* name, const std::string& value);
  // A property as text ("" when unavailable), for what the state does not keep.
  std::string property(const char* name) const;

  const PlaybackState& state() const { return state_; }
  // Real video frames drawn since the last load (redraws not counted).
  std::int64_t frames_drawn() const { return frames_; }

  // The picture's side. A picture will be drawn: loads wait until picture_ready, since mpv
  // opens its video output once, when a file starts.
  void expect_picture();
  // The render context exists (`ok`), or none will: a waiting load starts.
  void picture_ready(bool ok);
  // No picture will be drawn (no GL here): films play on without one.
  void no_picture();
  // A frame of the film was drawn.
  void frame_drawn();

  std::function<void()> on_change;       // the state changed
  std::function<void()> on_first_frame;  // the first frame of a load was drawn
  std::function<void(const PlaybackEnd&)> on_end;

 private:
  struct Bridge;
  static void wakeup(void* ctx);  // mpv's thread
  void drain_events();
  void handle_event(const mpv_event& e);
  void start_pending();
  void reset_state();

  mpv_handle* mpv_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
  PlaybackState state_;
  std::int64_t frames_ = 0;
  std::int64_t playing_entry_ = -1;  // mpv's playlist entry of the current load
  int errors_logged_ = 0;
  bool picture_expected_ = false, picture_known_ = false;
  bool pending_ = false;
  std::string pending_url_;
  double pending_start_ = 0;
};

}  // namespace tavlo
