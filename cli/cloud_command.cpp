// The window's cloud pages without the window: login (with a demanded code), the video
// list, playing and deleting files, offline submission, the task list and its removals.
// The same core as the window; the session the window keeps in its state is kept here in a
// file of the data folder between runs. Texts arrive and leave as UTF-8.
#include "cli/cloud_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "web/bounds.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"
#include "cloud/cloud_session.h"
#include "cloud/cloud_videos.h"
#include "platform/engine_files.h"
#include "platform/files.h"
#include "platform/hosts.h"
#include "web/http_request.h"
#include "platform/paths.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CODE_NEEDED = 3;

const char* const USAGE =
    "usage: tavlo-cli cloud login USER [--code CODE] [--remember]   (password on standard input)\n"
    "       tavlo-cli cloud code\n"
    "       tavlo-cli cloud videos\n"
    "       tavlo-cli cloud play PATH MD5\n"
    "       tavlo-cli cloud rm PATH\n"
    "       tavlo-cli cloud clear --yes\n"
    "       tavlo-cli cloud add LINK [--code CODE]\n"
    "       tavlo-cli cloud tasks\n"
    "       tavlo-cli cloud rm-task TASK_ID\n"
    "       tavlo-cli cloud rm-tasks --finished|--unfinished\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli cloud: %s\n%s", why.c_str(), USAGE);
  return EXIT_USAGE;
}

void put(const std::string& utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }
// One line of program text (GBK) on standard output, as UTF-8.
void say(const std::string& gbk_text) { put(gbk_to_utf8(gbk_text) + "\n"); }

// A cell of a printed row: a tab or a line break inside would break the row apart.
std::string cell(const std::string& gbk_text) {
  std::string out = gbk_to_utf8(gbk_text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// The command line, split into words and the options each command allows.
struct Args {
  std::vector<std::string> words;
  std::string code;
  bool have_code = false, remember = false, yes = false, finished = false, unfinished = false;
};

bool parse(const std::vector<std::string>& in, Args& a, std::string& why) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& s = in[i];
    if (s == "--code" || s.rfind("--code=", 0) == 0) {
      if (s.size() > 6) {
        a.code = s.substr(7);
      } else if (i + 1 < in.size()) {
        a.code = in[++i];
      } else {
        why = "--code needs a value";
        return false;
      }
      a.have_code = true;
    } else if (s == "--remember") {
      a.remember = true;
    } else if (s == "--yes") {
      a.yes = true;
    } else if (s == "--finished") {
      a.finished = true;
    } else if (s == "--unfinished") {
      a.unfinished = true;
    } else if (s.rfind("--", 0) == 0 && s.size() > 2) {
      why = "unknown option " + s;
      return false;
    } else {
      a.words.push_back(s);
    }
  }
  return true;
}

// The data folder and the files of the program's own, shared with the window.
struct Place {
  std::string session_path;
  std::string settings_path;
  std::string folder;
};

Place prepare_place() {
  Place p;
  p.folder = data_folder();
  if (!p.folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(p.folder, ec);
    cookie_store_use_file(data_file(COOKIE_FILE_NAME));
    p.session_path = data_file(CLOUD_SESSION_FILE_NAME);
    p.settings_path = data_file(SETTINGS_FILE_NAME);
  } else {
    std::fprintf(stderr, "tavlo-cli cloud: no home folder: the session is not kept\n");
  }
  load_hosts();
  return p;
}

void keep(const Place& p, const CloudSession& s) {
  if (!p.session_path.empty() && !write_cloud_session(p.session_path, s))
    std::fprintf(stderr, "tavlo-cli cloud: could not write %s\n", p.session_path.c_str());
}

// The file name's ending for an image file, by its first bytes.
std::string image_extension(const Bytes& image) {
  if (image.rfind("\x89PNG", 0) == 0) return ".png";
  if (image.rfind("\xFF\xD8\xFF", 0) == 0) return ".jpg";
  if (image.rfind("GIF8", 0) == 0) return ".gif";
  if (image.rfind("BM", 0) == 0) return ".bmp";
  return ".img";
}

// Saves a code image in the data folder (replacing the last one of its kind) and prints
// "code image: PATH". False when there is no image or it cannot be written.
bool save_code_image(const Place& p, const char* stem, bool fetched, const Bytes& image,
                     const std::string& url) {
  if (!fetched) {
    std::fprintf(stderr, "tavlo-cli cloud: the code image did not come (%s): %s\n", url.c_str(),
                 last_request_report().why().c_str());
    return false;
  }
  const std::string folder = p.folder.empty() ? std::filesystem::temp_directory_path().string() : p.folder;
  const std::string path = folder + "/" + stem + image_extension(image);
  if (!write_file_atomic(path, image, 0600, false)) {
    std::fprintf(stderr, "tavlo-cli cloud: could not write %s\n", path.c_str());
    return false;
  }
  put("code image: " + path + "\n");
  return true;
}

// One line of standard input; no echo while it is typed at a terminal.
std::string read_password() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fputs("Password: ", stderr);
  }
  std::string line;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
    if (line.size() < PASSWORD_LINE_MAX) line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return line;
}

int login(const Args& a) {
  if (a.words.size() != 1) return usage("login wants one user name");
  if (a.yes || a.finished || a.unfinished) return usage("login takes --code and --remember only");
  const std::string user = utf8_to_gbk(a.words[0]);
  const std::string password = utf8_to_gbk(read_password());
  const std::string problem = login_input_problem(user, password);
  if (!problem.empty()) {
    say(problem);
    return EXIT_FAILED;
  }
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  const LoginOutcome out = run_login(make_login_job(user, password, utf8_to_gbk(a.code),
                                                    s.login_token, s.captcha_codestring));
  if (out.answered) s.account_cookies = out.account_cookies;
  if (out.token_requested) s.login_token = out.login_token;
  int rc = EXIT_FAILED;
  switch (out.effect) {
    case LoginEffect::kSuccess:
      s.captcha_image_url.clear();
      s.captcha_codestring.clear();
      s.login_token.clear();
      say(out.message);
      if (!place.settings_path.empty()) write_account_entries(place.settings_path, a.remember, user, password);
      rc = EXIT_OK;
      break;
    case LoginEffect::kCodeNeeded: {
      say(out.message);
      const CaptchaOutcome c = run_login_captcha(out.login_token);
      s.captcha_codestring = c.codestring;
      s.captcha_image_url = c.image_url;
      save_code_image(place, "cloud-login-code", c.image_fetched, c.image, c.image_url);
      rc = EXIT_CODE_NEEDED;
      break;
    }
    case LoginEffect::kMessage:
      say(out.message);
      break;
    case LoginEffect::kNoAnswer:
      say(out.message);
      std::fprintf(stderr, "tavlo-cli cloud: %s\n", last_request_report().why().c_str());
      break;
    case LoginEffect::kUnknown:
      say(gbk("登录失败，通行证回答了错误代码 ") + out.code);
      break;
  }
  keep(place, s);
  return rc;
}

int code(const Args& a) {
  if (!a.words.empty() || a.have_code || a.remember || a.yes || a.finished || a.unfinished)
    return usage("code takes no arguments");
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  const CaptchaOutcome c = run_login_captcha(s.login_token);
  s.captcha_codestring = c.codestring;
  s.captcha_image_url = c.image_url;
  keep(place, s);
  return save_code_image(place, "cloud-login-code", c.image_fetched, c.image, c.image_url)
             ? EXIT_OK
             : EXIT_FAILED;
}

int videos(const Args& a) {
  if (!a.words.empty() || a.have_code || a.remember || a.yes || a.finished || a.unfinished)
    return usage("videos takes no arguments");
  prepare_place();
  const VideoListOutcome out = run_video_list(video_list_address());
  if (out.failed) {
    std::fprintf(stderr, "tavlo-cli cloud videos: %s\n", out.failure.c_str());
    return EXIT_FAILED;
  }
  for (const VideoRow& r : out.rows)
    put(r.id + "\t" + cell(r.name) + "\t" + r.size + "\t" + cell(r.path) + "\t" + cell(r.md5) + "\n");
  return EXIT_OK;
}

int play(const Args& a) {
  if (a.words.size() != 2 || a.have_code || a.remember || a.yes || a.finished || a.unfinished)
    return usage("play wants PATH and MD5");
  load_hosts();
  put(gbk_to_utf8(web_player_address(utf8_to_gbk(a.words[0]), utf8_to_gbk(a.words[1]))) + "\n");
  return EXIT_OK;
}

// A file-manager deletion with the session's cookies; its answer is not read.
int delete_with(const std::string& body) {
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  const CloudRequestOutcome out = post_with_cookies(file_manager_address(), body, s.account_cookies);
  s.account_cookies = out.account_cookies;
  keep(place, s);
  if (!out.answered) {
    std::fprintf(stderr, "tavlo-cli cloud: %s\n", last_request_report().why().c_str());
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

int rm(const Args& a) {
  if (a.words.size() != 1 || a.have_code || a.remember || a.yes || a.finished || a.unfinished)
    return usage("rm wants one PATH");
  return delete_with(delete_file_body(utf8_to_gbk(a.words[0])));
}

int clear(const Args& a) {
  if (!a.words.empty() || a.have_code || a.remember || a.finished || a.unfinished)
    return usage("clear takes --yes only");
  if (!a.yes) {
    std::fprintf(stderr, "tavlo-cli cloud clear: this deletes every file of the cloud folder %s; "
                         "say --yes to do it\n", CLOUD_SAVE_FOLDER);
    return EXIT_USAGE;
  }
  return delete_with(clear_folder_body());
}

int add(const Args& a) {
  if (a.words.size() != 1 || a.remember || a.yes || a.finished || a.unfinished)
    return usage("add wants one LINK and maybe --code CODE");
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  const OfflineOutcome out = run_offline_submission(
      make_offline_job(utf8_to_gbk(a.words[0]), utf8_to_gbk(a.code), s.offline_vcode,
                       s.login_token, s.account_cookies));
  if (out.answered) {
    s.account_cookies = out.account_cookies;
    s.offline_vcode = out.answer.offline_vcode;
  }
  keep(place, s);
  switch (out.answer.effect) {
    case OfflineEffect::kSuccess:
      say(gbk(OFFLINE_SUCCESS_TEXT));
      return EXIT_OK;
    case OfflineEffect::kCodeNeeded:
      say(out.answer.message);
      save_code_image(place, "cloud-offline-code", out.image_fetched, out.image, out.image_url);
      return EXIT_CODE_NEEDED;
    case OfflineEffect::kFailure:
      say(out.answer.message);
      if (!out.answered) std::fprintf(stderr, "tavlo-cli cloud: %s\n", last_request_report().why().c_str());
      return EXIT_FAILED;
    case OfflineEffect::kOther:
      say(gbk("提交失败，离线下载服务回答：") + out.answer.error);
      return EXIT_FAILED;
    case OfflineEffect::kNoPermission:
    case OfflineEffect::kMessage:
      break;
  }
  say(out.answer.message);
  return EXIT_FAILED;
}

// A fresh task list with the session's cookies; nothing when it failed (said why).
bool load_tasks(const Place& place, CloudSession& s, TaskListOutcome& out) {
  out = run_task_list(task_endpoint_address(), s.account_cookies);
  s.account_cookies = out.account_cookies;
  keep(place, s);
  if (out.no_permission) {
    say(gbk("请先登录百度账号！"));
    return false;
  }
  if (out.failed) {
    std::fprintf(stderr, "tavlo-cli cloud: the task list did not come: %s\n", out.failure.c_str());
    return false;
  }
  return true;
}

int send_all(const Place& place, CloudSession& s, const std::vector<std::string>& bodies) {
  int rc = EXIT_OK;
  for (const std::string& body : bodies) {
    const CloudRequestOutcome out = post_with_cookies(task_endpoint_address(), body, s.account_cookies);
    s.account_cookies = out.account_cookies;
    if (!out.answered) {
      std::fprintf(stderr, "tavlo-cli cloud: %s: %s\n", body.c_str(), last_request_report().why().c_str());
      rc = EXIT_FAILED;
    }
  }
  keep(place, s);
  return rc;
}

int tasks(const Args& a) {
  if (!a.words.empty() || a.have_code || a.remember || a.yes || a.finished || a.unfinished)
    return usage("tasks takes no arguments");
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  TaskListOutcome out;
  if (!load_tasks(place, s, out)) return EXIT_FAILED;
  for (const TaskRow& r : out.rows)
    put(r.id + "\t" + cell(r.name) + "\t" + cell(r.state) + "\t" + cell(r.task_id) + "\n");
  return EXIT_OK;
}

int rm_task(const Args& a) {
  if (a.words.size() != 1 || a.have_code || a.remember || a.yes || a.finished || a.unfinished)
    return usage("rm-task wants one TASK_ID");
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  TaskListOutcome out;
  if (!load_tasks(place, s, out)) return EXIT_FAILED;
  // Cancelled first when the fresh list shows it unfinished.
  TaskCells row{"", utf8_to_gbk(a.words[0])};
  for (const TaskRow& r : out.rows)
    if (r.task_id == row.task_id) row.state = r.state;
  return send_all(place, s, remove_task_bodies(row));
}

int rm_tasks(const Args& a) {
  if (!a.words.empty() || a.have_code || a.remember || a.yes || a.finished == a.unfinished)
    return usage("rm-tasks wants --finished or --unfinished");
  const Place place = prepare_place();
  CloudSession s = read_cloud_session(place.session_path);
  TaskListOutcome out;
  if (!load_tasks(place, s, out)) return EXIT_FAILED;
  std::vector<TaskCells> rows;
  for (const TaskRow& r : out.rows) rows.push_back({r.state, r.task_id});
  return send_all(place, s, remove_tasks_bodies(rows, a.finished));
}

}  // namespace

int cloud_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("which cloud command?");
  const std::string& what = args[0];
  Args a;
  std::string why;
  if (!parse({args.begin() + 1, args.end()}, a, why)) return usage(why);
  if (what != "login" && what != "add" && a.have_code) return usage("--code belongs to login and add");
  if (what == "login") return login(a);
  if (what == "code") return code(a);
  if (what == "videos") return videos(a);
  if (what == "play") return play(a);
  if (what == "rm") return rm(a);
  if (what == "clear") return clear(a);
  if (what == "add") return add(a);
  if (what == "tasks") return tasks(a);
  if (what == "rm-task") return rm_task(a);
  if (what == "rm-tasks") return rm_tasks(a);
  return usage("unknown cloud command " + what);
}

}  // namespace tavlo
