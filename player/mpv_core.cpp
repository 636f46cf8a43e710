#include "player/mpv_core.h"

#include <mpv/client.h>

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <cstring>

#include "platform/qt/ui_call.h"
#include "web/debug_log.h"

namespace tavlo {

namespace {

// mpv as the player needs it: nothing of the user's mpv set-up, nothing that reaches out on
// its own (no youtube-dl, no scripts), no input or on-screen display of its own, drawn by
// us, and a cache suited to a stream served on loopback.
constexpr std::pair<const char*, const char*> MPV_OPTIONS[] = {
    {"config", "no"},
    {"terminal", "no"},
    {"vo", "libmpv"},
    {"hwdec", "no"},
    // The desktop's sound server (PulseAudio, or PipeWire's PulseAudio side), else ALSA.
    {"ao", "pulse,alsa"},
    {"ytdl", "no"},
    {"load-scripts", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"osd-level", "0"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"audio-display", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"cover-art-auto", "no"},
    {"sub-font", "Noto Sans CJK SC"},
    // The update callback comes when a frame is due, so drawing never waits on the UI thread.
    {"video-timing-offset", "0"},
    // The engine keeps the file on disk; mpv's own read-ahead only bridges the loopback
    // reads, and a broken connection is given up after the network bound.
    {"cache", "yes"},
    {"demuxer-max-bytes", "64MiB"},
    {"demuxer-max-back-bytes", "16MiB"},
    {"demuxer-readahead-secs", "10"},
    {"network-timeout", "30"},
};

enum Observed : std::uint64_t {
  TIME_POS = 1,
  DURATION,
  PAUSE,
  VOLUME,
  MUTE,
  TRACK_LIST,
  CACHE_STATE,
  PAUSED_FOR_CACHE,
  VIDEO_CODEC,
  AUDIO_CODEC,
  CURRENT_AO,
};

// Logged errors kept per file: what the player needs is the first decoder failure.
constexpr int MAX_ERRORS_LOGGED = 64;
// A load waits this long for the render context before it goes on without a picture.

const mpv_node* node_get(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int i = 0; i < map.u.list->num; ++i)
    if (std::strcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
  return nullptr;
}
std::string node_text(const mpv_node& map, const char* key) {
  const mpv_node* n = node_get(map, key);
  return n && n->format == MPV_FORMAT_STRING ? n->u.string : "";
}
bool node_flag(const mpv_node& map, const char* key) {
  const mpv_node* n = node_get(map, key);
  return n && n->format == MPV_FORMAT_FLAG && n->u.flag;
}
double node_number(const mpv_node& map, const char* key) {
  const mpv_node* n = node_get(map, key);
  if (!n) return 0;
  if (n->format == MPV_FORMAT_DOUBLE) return n->u.double_;
  if (n->format == MPV_FORMAT_INT64) return static_cast<double>(n->u.int64);
  return 0;
}

std::vector<MediaTrack> tracks_of(const mpv_node& list) {
  std::vector<MediaTrack> out;
  if (list.format != MPV_FORMAT_NODE_ARRAY) return out;
  for (int i = 0; i < list.u.list->num; ++i) {
    const mpv_node& t = list.u.list->values[i];
    MediaTrack m;
    m.id = static_cast<std::int64_t>(node_number(t, "id"));
    m.type = node_text(t, "type");
    m.title = node_text(t, "title");
    m.lang = node_text(t, "lang");
    m.codec = node_text(t, "codec");
    m.selected = node_flag(t, "selected");
    m.picture = node_flag(t, "albumart") || node_flag(t, "image");
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::pair<double, double>> buffered_of(const mpv_node& cache) {
  std::vector<std::pair<double, double>> out;
  const mpv_node* ranges = node_get(cache, "seekable-ranges");
  if (!ranges || ranges->format != MPV_FORMAT_NODE_ARRAY) return out;
  for (int i = 0; i < ranges->u.list->num; ++i) {
    const mpv_node& r = ranges->u.list->values[i];
    out.emplace_back(node_number(r, "start"), node_number(r, "end"));
  }
  return out;
}

// "Failed to initialize a decoder for codec 'hevc'." -> "hevc"
std::string quoted(const std::string& text) {
  const auto open = text.find('\'');
  if (open == std::string::npos) return {};
  const auto close = text.find('\'', open + 1);
  return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
}

}  // namespace

// What mpv's threads reach: a flag that keeps at most one post in the queue, and whether the
// core is still there (looked at on the UI thread only).
struct MpvCore::Bridge {
  std::atomic<bool> posted{false};
  MpvCore* core = nullptr;  // UI thread; nullptr once the core is gone
};

void MpvCore::wakeup(void* ctx) {
  std::shared_ptr<Bridge> b = *static_cast<std::shared_ptr<Bridge>*>(ctx);
  if (b->posted.exchange(true)) return;
  ui_call([b] {
    b->posted = false;
    if (b->core) b->core->drain_events();
  });
}

MpvCore::MpvCore() : bridge_(std::make_shared<Bridge>()) {
  bridge_->core = this;
  // mpv refuses to start under a locale whose numbers are not written the C way, and Qt
  // sets the user's.
  std::setlocale(LC_NUMERIC, "C");
  mpv_ = mpv_create();
  if (!mpv_) {
    debug_log("player: mpv could not be made");
    return;
  }
  for (const auto& [name, value] : MPV_OPTIONS) mpv_set_option_string(mpv_, name, value);
  if (mpv_initialize(mpv_) < 0) {
    debug_log("player: mpv did not start");
    mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    return;
  }
  mpv_request_log_messages(mpv_, "error");
  mpv_observe_property(mpv_, TIME_POS, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, DURATION, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, PAUSE, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, VOLUME, "volume", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, MUTE, "mute", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, TRACK_LIST, "track-list", MPV_FORMAT_NODE);
  mpv_observe_property(mpv_, CACHE_STATE, "demuxer-cache-state", MPV_FORMAT_NODE);
  mpv_observe_property(mpv_, PAUSED_FOR_CACHE, "paused-for-cache", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, VIDEO_CODEC, "video-codec", MPV_FORMAT_STRING);
  mpv_observe_property(mpv_, AUDIO_CODEC, "audio-codec", MPV_FORMAT_STRING);
  mpv_observe_property(mpv_, CURRENT_AO, "current-ao", MPV_FORMAT_STRING);
  mpv_set_wakeup_callback(mpv_, &MpvCore::wakeup, &bridge_);
}

// The picture (MpvView) goes first: its render context must be freed before the core.
MpvCore::~MpvCore() {
  bridge_->core = nullptr;
  if (!mpv_) return;
  mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
  mpv_terminate_destroy(mpv_);
  mpv_ = nullptr;
}

void MpvCore::expect_picture() {
  picture_expected_ = true;
  picture_known_ = false;
}

void MpvCore::picture_ready(bool ok) {
  picture_known_ = true;
  if (!ok) no_picture();
  start_pending();
}

void MpvCore::no_picture() {
  if (!mpv_) return;
  debug_log("player: no OpenGL render context; playing without a picture");
  // Without a render context the libmpv output fails and takes the file with it: the video
  // is decoded and dropped in time instead.
  mpv_set_option_string(mpv_, "vo", "null");
}

void MpvCore::frame_drawn() {
  if (!state_.loaded) return;
  if (++frames_ == 1 && on_first_frame) on_first_frame();
}

void MpvCore::load(const std::string& url, double start_s) {
  if (!mpv_) return;
  pending_ = true;
  pending_url_ = url;
  pending_start_ = start_s;
  frames_ = 0;
  errors_logged_ = 0;
  reset_state();
  if (!picture_expected_ || picture_known_) start_pending();
}

void MpvCore::start_pending() {
  if (!pending_ || !mpv_) return;
  pending_ = false;
  // A new play plays, whatever the one before was left at.
  mpv_set_property_string(mpv_, "pause", "no");
  const std::string start = "start=" + std::to_string(pending_start_ > 0 ? pending_start_ : 0.0);
  const char* args[] = {"loadfile", pending_url_.c_str(), "replace", start.c_str(), nullptr};
  mpv_command(mpv_, args);
}

void MpvCore::stop() {
  pending_ = false;
  if (!mpv_) return;
  const char* args[] = {"stop", nullptr};
  mpv_command(mpv_, args);
  reset_state();
  frames_ = 0;
}

// A new file starts from nothing but the volume and the mute the user set.
void MpvCore::reset_state() {
  PlaybackState fresh;
  fresh.volume = state_.volume;
  fresh.muted = state_.muted;
  state_ = std::move(fresh);
}

void MpvCore::command(std::vector<std::string> args) {
  if (!mpv_) return;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  mpv_command(mpv_, argv.data());
}

void MpvCore::set_property(const char* name, const std::string& value) {
  if (mpv_) mpv_set_property_string(mpv_, name, value.c_str());
}

std::string MpvCore::property(const char* name) const {
  if (!mpv_) return {};
  char* v = mpv_get_property_string(mpv_, name);
  if (!v) return {};
  std::string out = v;
  mpv_free(v);
  return out;
}

void MpvCore::drain_events() {
  if (!mpv_) return;
  // One pass takes what is queued now; a wakeup during it posts another.
  for (;;) {
    mpv_event* e = mpv_wait_event(mpv_, 0);
    if (!e || e->event_id == MPV_EVENT_NONE) break;
    handle_event(*e);
  }
  if (on_change) on_change();
}

void MpvCore::handle_event(const mpv_event& e) {
  switch (e.event_id) {
    case MPV_EVENT_START_FILE:
      playing_entry_ = static_cast<const mpv_event_start_file*>(e.data)->playlist_entry_id;
      break;
    case MPV_EVENT_FILE_LOADED: {
      state_.loaded = true;
      // The track list as it is now: its change may come in a later batch of events, and
      // the player looks at the tracks as soon as the file is loaded.
      mpv_node list{};
      if (mpv_get_property(mpv_, "track-list", MPV_FORMAT_NODE, &list) >= 0) {
        state_.tracks = tracks_of(list);
        mpv_free_node_contents(&list);
      }
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto* ef = static_cast<const mpv_event_end_file*>(e.data);
      // A stop or a newer load ended it: asked for, nothing to tell.
      if (ef->playlist_entry_id != playing_entry_ || ef->reason == MPV_END_FILE_REASON_STOP ||
          ef->reason == MPV_END_FILE_REASON_QUIT || ef->reason == MPV_END_FILE_REASON_REDIRECT)
        break;
      PlaybackEnd end;
      end.error = ef->reason == MPV_END_FILE_REASON_ERROR;
      end.error_text = end.error ? mpv_error_string(ef->error) : "";
      end.position = state_.position;
      end.duration = state_.duration;
      state_.loaded = false;
      if (debug_log_enabled())
        debug_log("player: file ended" + (end.error ? ": " + end.error_text : std::string()));
      if (on_end) on_end(end);
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* m = static_cast<const mpv_event_log_message*>(e.data);
      if (errors_logged_ >= MAX_ERRORS_LOGGED) break;
      ++errors_logged_;
      std::string text = m->text ? m->text : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const std::string prefix = m->prefix ? m->prefix : "";
      if (debug_log_enabled()) debug_log("player: mpv " + prefix + ": " + text);
      const bool video = prefix == "vd", audio = prefix == "ad";
      if ((video || audio) && state_.failed_codec.empty()) state_.failed_codec = quoted(text);
      if (video) state_.video_decoder_failed = true;
      if (audio) state_.audio_decoder_failed = true;
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* p = static_cast<const mpv_event_property*>(e.data);
      const bool none = p->format == MPV_FORMAT_NONE || !p->data;
      auto number = [&] { return none ? 0.0 : *static_cast<double*>(p->data); };
      auto flag = [&] { return !none && *static_cast<int*>(p->data) != 0; };
      auto text = [&] { return none ? std::string() : std::string(*static_cast<char**>(p->data)); };
      switch (e.reply_userdata) {
        // The last known place stays while a file ends (how far it got tells a finished
        // film from a broken one).
        case TIME_POS: if (!none) state_.position = number(); break;
        case DURATION: if (!none) state_.duration = number(); break;
        case PAUSE: state_.paused = flag(); debug_log(std::string("player: pause ") + (state_.paused ? "on" : "off")); break;
        case VOLUME: if (!none) state_.volume = number(); break;
        case MUTE: state_.muted = flag(); break;
        case PAUSED_FOR_CACHE: state_.buffering = flag(); break;
        case VIDEO_CODEC: state_.video_codec = text(); break;
        case AUDIO_CODEC: state_.audio_codec = text(); break;
        case CURRENT_AO: state_.audio_output = text(); break;
        case TRACK_LIST:
          state_.tracks = none ? std::vector<MediaTrack>{} : tracks_of(*static_cast<mpv_node*>(p->data));
          break;
        case CACHE_STATE:
          state_.buffered = none ? std::vector<std::pair<double, double>>{}
                                 : buffered_of(*static_cast<mpv_node*>(p->data));
          break;
        default: break;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace tavlo
