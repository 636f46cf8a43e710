// The window's cloud pages without the window: login (with a demanded code), the video
// list, playing and deleting files, offline submission, the task list and its removals.
// The same core as the window; the session the window keeps in its state is kept here in a
// file of the data folder between runs. Texts arrive and leave as UTF-8.
#include "cli/cloud_command.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cells.h"
#include "cloud/cloud_answer.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"
#include "cloud/cloud_session.h"
#include "cloud/cloud_videos.h"
#include "platform/engine_files.h"
#include "platform/files.h"
#include "platform/hosts.h"
#include "platform/paths.h"
#include "web/bounds.h"
#include "web/http_request.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CODE_NEEDED = 3;

// Texts of the window, and the command line's own for what the window does not say.
constexpr const char* LOGIN_FIRST_TEXT = "请先登录百度账号！";
constexpr const char* NO_SUCH_FILE_TEXT = "云端没有这个文件：";
constexpr const char* NO_SUCH_TASK_TEXT = "没有这个离线任务：";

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
// A cell of a printed row (GBK in): as UTF-8, one line, no terminal controls.
std::string cell(const std::string& gbk_text) { return printable_cell(gbk_to_utf8(gbk_text)); }
// One line of program text (GBK), which may end in a service's own words, on standard output.
void say(const std::string& gbk_text) { put(cell(gbk_text) + "\n"); }
void complain(const std::string& line) { std::fprintf(stderr, "tavlo-cli cloud: %s\n", line.c_str()); }

// The words each cloud command takes, as the parser found them.
struct Args {
  std::string user, path, md5, link, task_id, code;
  bool remember = false, yes = false, finished = false, unfinished = false;
};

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
    complain("no home folder: the session is not kept");
  }
  load_hosts();
  return p;
}

// The session this run starts from; false (said) when its file exists but cannot be read:
// nothing is sent, since what the run learns could not be kept either.
bool open_session(const Place& p, CloudSession& s) {
  std::string why;
  const std::optional<CloudSession> got = load_cloud_session(p.session_path, &why);
  if (!got) {
    complain("the session cannot be read: " + why);
    return false;
  }
  s = *got;
  return true;
}

// What this run changed, written into the session file as it now stands (another run may
// have written it meanwhile). False (said) when it was not kept.
bool keep(const Place& p, const std::function<void(CloudSession&)>& change) {
  if (p.session_path.empty()) return false;
  std::string why;
  if (update_cloud_session(p.session_path, change, &why)) return true;
  complain("the session was not kept: " + why);
  return false;
}

void say_cookie_file_problem() {
  const std::string problem = cookie_file_problem();
  if (!problem.empty()) complain(problem);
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
    complain("the code image did not come (" + url + "): " + last_request_report().why());
    return false;
  }
  const std::string folder = p.folder.empty() ? std::filesystem::temp_directory_path().string() : p.folder;
  const std::string path = folder + "/" + stem + image_extension(image);
  std::string why;
  if (!write_file_atomic(path, image, 0600, false, &why)) {
    complain("could not write the code image: " + why);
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

// Why the account could not be remembered in the settings file, as near as can be told.
std::string settings_problem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (std::size_t(st.st_size) > PROFILE_FILE_MAX) return path + " is larger than a settings file can be";
  return path + " could not be written";
}

int login(const Args& a) {
  const std::string typed_password = read_password();
  // Emptiness first, then what GBK cannot carry to the passport.
  std::string problem = login_input_problem(a.user, typed_password);
  const LoginTexts texts = login_texts_of(a.user, typed_password, a.code);
  if (problem.empty()) problem = texts.problem;
  if (!problem.empty()) {
    say(problem);
    return EXIT_FAILED;
  }
  const std::string& user = texts.user;
  const std::string& password = texts.password;
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  const LoginOutcome out = run_login(make_login_job(user, password, texts.code,
                                                    s.login_token, s.captcha_codestring));
  CaptchaOutcome captcha;
  if (out.effect == LoginEffect::kCodeNeeded) {
    say(out.message);
    captcha = run_login_captcha(out.login_token);
  }
  const bool kept = keep(place, [&](CloudSession& now) {
    apply_login_outcome(now, out);
    if (out.effect == LoginEffect::kCodeNeeded) apply_login_captcha(now, captcha);
  });
  int rc = EXIT_FAILED;
  switch (out.effect) {
    case LoginEffect::kSuccess:
      say(out.message);
      rc = kept ? EXIT_OK : EXIT_FAILED;
      if (!place.settings_path.empty() &&
          !write_account_entries(place.settings_path, a.remember, user, password)) {
        if (a.remember) {
          complain("the account was not remembered: " + settings_problem(place.settings_path));
          rc = EXIT_FAILED;
        } else {
          complain("remembering could not be turned off: " + settings_problem(place.settings_path));
        }
      }
      break;
    case LoginEffect::kCodeNeeded:
      save_code_image(place, "cloud-login-code", captcha.image_fetched, captcha.image, captcha.image_url);
      rc = kept ? EXIT_CODE_NEEDED : EXIT_FAILED;  // without the code string no code can be sent
      break;
    case LoginEffect::kMessage:
      say(out.message);
      break;
    case LoginEffect::kNoAnswer:
      say(out.message);
      complain(last_request_report().why());
      break;
    case LoginEffect::kUnknown:
      say(gbk("登录失败，通行证回答了错误代码 ") + service_text_for_display(out.code));
      break;
  }
  say_cookie_file_problem();
  return rc;
}

int code() {
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  const CaptchaOutcome c = run_login_captcha(s.login_token);
  const bool kept = keep(place, [&](CloudSession& now) { apply_login_captcha(now, c); });
  const bool saved = save_code_image(place, "cloud-login-code", c.image_fetched, c.image, c.image_url);
  say_cookie_file_problem();
  return saved && kept ? EXIT_OK : EXIT_FAILED;
}

int videos() {
  prepare_place();
  const VideoListOutcome out = run_video_list(video_list_address());
  say_cookie_file_problem();
  if (out.failed) {
    std::fprintf(stderr, "tavlo-cli cloud videos: %s\n", out.failure.c_str());
    return EXIT_FAILED;
  }
  for (const VideoRow& r : out.rows)
    put(cell(r.id) + "\t" + cell(r.name) + "\t" + cell(r.size) + "\t" + cell(r.path) + "\t" + cell(r.md5) + "\n");
  return EXIT_OK;
}

int play(const Args& a) {
  load_hosts();
  put(gbk_to_utf8(web_player_address(utf8_to_gbk(a.path), utf8_to_gbk(a.md5))) + "\n");
  return EXIT_OK;
}

// What a removal's answer says, for the user; true when it was done.
bool report_removal(const RemovalAnswer& r, const std::string& no_such) {
  switch (r.effect) {
    case RemovalEffect::kDone:
      return true;
    case RemovalEffect::kNotFound:
      say(no_such);
      return false;
    case RemovalEffect::kNoPermission:
      say(gbk(LOGIN_FIRST_TEXT));
      return false;
    case RemovalEffect::kFailed:
      break;
  }
  complain(r.why + (r.why == "no answer" ? ": " + last_request_report().why() : std::string()));
  return false;
}

// A file-manager deletion with the session's cookies. `path` is "" for the whole folder.
int delete_with(const std::string& body, const std::string& path) {
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  const CloudRequestOutcome out = post_with_cookies(file_manager_address(), body, s.account_cookies);
  keep(place, [&](CloudSession& now) { apply_returned_cookies(now, out.returned_cookies); });
  const RemovalAnswer r = read_file_removal(out);
  // A folder that is not there has no file left to delete.
  if (path.empty() && r.effect == RemovalEffect::kNotFound) return EXIT_OK;
  return report_removal(r, gbk(NO_SUCH_FILE_TEXT) + path) ? EXIT_OK : EXIT_FAILED;
}

int rm(const Args& a) {
  const std::string path = utf8_to_gbk(a.path);
  return delete_with(delete_file_body(path), path);
}

int clear(const Args& a) {
  if (!a.yes) {
    std::fprintf(stderr, "tavlo-cli cloud clear: this deletes every file of the cloud folder %s; "
                         "say --yes to do it\n", CLOUD_SAVE_FOLDER);
    return EXIT_USAGE;
  }
  return delete_with(clear_folder_body(), "");
}

int add(const Args& a) {
  const OfflineTexts texts = offline_texts_of(a.link, a.code);
  if (!texts.problem.empty()) {
    say(texts.problem);
    return EXIT_FAILED;
  }
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  const OfflineOutcome out = run_offline_submission(
      make_offline_job(texts.link, texts.code, s.offline_vcode, s.login_token, s.account_cookies));
  const bool kept = keep(place, [&](CloudSession& now) { apply_offline_outcome(now, out); });
  switch (out.answer.effect) {
    case OfflineEffect::kSuccess:
      say(gbk(OFFLINE_SUCCESS_TEXT));
      return EXIT_OK;
    case OfflineEffect::kCodeNeeded:
      say(out.answer.message);
      save_code_image(place, "cloud-offline-code", out.image_fetched, out.image, out.image_url);
      return kept ? EXIT_CODE_NEEDED : EXIT_FAILED;  // the code's identifier is not kept
    case OfflineEffect::kFailure:
      say(out.answer.message);
      if (!out.answered) complain(last_request_report().why());
      else if (out.status < 200 || out.status >= 300) complain("the service answered HTTP " + std::to_string(out.status));
      return EXIT_FAILED;
    case OfflineEffect::kOther:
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
  keep(place, [&](CloudSession& now) {
    apply_returned_cookies(now, out.returned_cookies);
    // The list as it now stands, for search --marks.
    if (!out.no_permission && !out.failed) apply_task_list(now, out.rows);
  });
  if (out.no_permission) {
    say(gbk(LOGIN_FIRST_TEXT));
    return false;
  }
  if (out.failed) {
    complain("the task list did not come: " + out.failure);
    return false;
  }
  return true;
}

// The removal requests one after another, each with the cookies as the last answer left
// them; each answer is read. EXIT_OK only when every one was done.
int send_all(const Place& place, CloudSession& s, const std::vector<std::string>& bodies,
             const std::string& task_id) {
  int rc = EXIT_OK;
  std::vector<std::string> returned;
  for (const std::string& body : bodies) {
    const CloudRequestOutcome out = post_with_cookies(task_endpoint_address(), body, s.account_cookies);
    s.account_cookies = out.account_cookies;
    returned.push_back(out.returned_cookies);
    const RemovalAnswer r = read_task_removal(out);
    if (!report_removal(r, gbk(NO_SUCH_TASK_TEXT) + (task_id.empty() ? body.substr(body.rfind('=') + 1) : task_id)))
      rc = EXIT_FAILED;
  }
  keep(place, [&](CloudSession& now) {
    for (const std::string& r : returned) apply_returned_cookies(now, r);
  });
  return rc;
}

void print_task_row(const TaskRow& r) {
  put(cell(r.id) + "\t" + cell(r.name) + "\t" + cell(r.state) + "\t" + cell(r.task_id) + "\n");
}

int tasks() {
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  TaskListOutcome out;
  if (!load_tasks(place, s, out)) return EXIT_FAILED;
  for (const TaskRow& r : out.rows) print_task_row(r);
  return EXIT_OK;
}

int rm_task(const Args& a) {
  if (!is_task_id(a.task_id)) return usage("a TASK_ID is a number: " + printable_cell(a.task_id));
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  TaskListOutcome out;
  if (!load_tasks(place, s, out)) return EXIT_FAILED;
  // Cancelled first when the fresh list shows it unfinished.
  const TaskRow* found = nullptr;
  for (const TaskRow& r : out.rows)
    if (r.task_id == a.task_id) found = &r;
  if (!found) {
    say(gbk(NO_SUCH_TASK_TEXT) + a.task_id);
    return EXIT_FAILED;
  }
  const int rc = send_all(place, s, remove_task_bodies({found->state, found->task_id}), found->task_id);
  if (rc == EXIT_OK) keep(place, [&](CloudSession& now) { forget_task_hashes(now, {found->hash}); });
  return rc;
}

int rm_tasks(const Args& a) {
  if (a.finished == a.unfinished) return usage("rm-tasks wants --finished or --unfinished");
  const Place place = prepare_place();
  CloudSession s;
  if (!open_session(place, s)) return EXIT_FAILED;
  TaskListOutcome out;
  if (!load_tasks(place, s, out)) return EXIT_FAILED;
  std::vector<TaskCells> rows;
  std::vector<std::string> removed;
  const std::string unfinished = unfinished_text();
  for (const TaskRow& r : out.rows) {
    rows.push_back({r.state, r.task_id});
    if (is_task_id(r.task_id) && (r.state == unfinished) != a.finished) removed.push_back(r.hash);
  }
  const int rc = send_all(place, s, remove_tasks_bodies(rows, a.finished), "");
  if (rc == EXIT_OK) keep(place, [&](CloudSession& now) { forget_task_hashes(now, removed); });
  return rc;
}

}  // namespace

CliCommand add_cloud_command(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* cloud =
      add_command(cli, "cloud", "the cloud account: login, its videos, offline downloads", USAGE);
  cloud->footer("The session is kept in the data folder between runs, beside the window's cookies.");
  using Run = std::function<int()>;
  std::vector<std::pair<CLI::App*, Run>> actions;
  auto action = [&](const char* name, const char* description, const char* usage, Run run) {
    CLI::App* sub = add_command(*cloud, name, description, usage);
    actions.emplace_back(sub, std::move(run));
    return sub;
  };
  auto with_code = [&](CLI::App* sub) {
    sub->add_option("--code", a->code, "the verification code the last try asked for")->type_name("CODE");
  };

  CLI::App* login_app = action("login", "logs in; the password is read from standard input",
                               "usage: tavlo-cli cloud login USER [--code CODE] [--remember]   "
                               "(password on standard input)\n",
                               [a] { return login(*a); });
  login_app->add_option("USER", a->user, "the account's user name")->required()->type_name("");
  with_code(login_app);
  login_app->add_flag("--remember", a->remember, "remember the account for the window's login page");

  action("code", "fetches a new login code picture into the data folder", "usage: tavlo-cli cloud code\n",
         [] { return code(); });
  action("videos", "the video list: ID text, name, size, path, MD5", "usage: tavlo-cli cloud videos\n",
         [] { return videos(); });
  CLI::App* play_app = action("play", "prints the web player's address of a cloud video",
                              "usage: tavlo-cli cloud play PATH MD5\n", [a] { return play(*a); });
  play_app->add_option("PATH", a->path, "the video's path in the cloud")->required()->type_name("");
  play_app->add_option("MD5", a->md5, "the video's MD5, as the list shows it")->required()->type_name("");
  CLI::App* rm_app = action("rm", "deletes a file of the cloud folder", "usage: tavlo-cli cloud rm PATH\n",
                            [a] { return rm(*a); });
  rm_app->add_option("PATH", a->path, "the file's path in the cloud")->required()->type_name("");
  CLI::App* clear_app = action("clear", "deletes every file of the cloud folder",
                               "usage: tavlo-cli cloud clear --yes\n", [a] { return clear(*a); });
  clear_app->add_flag("--yes", a->yes, "yes, delete them all");
  CLI::App* add_app = action("add", "submits an offline-download task",
                             "usage: tavlo-cli cloud add LINK [--code CODE]\n", [a] { return add(*a); });
  add_app->add_option("LINK", a->link, "a magnet, ed2k or http(s) link")->required()->type_name("");
  with_code(add_app);
  action("tasks", "the offline tasks: ID text, name, state, task ID", "usage: tavlo-cli cloud tasks\n",
         [] { return tasks(); });
  CLI::App* rm_task_app = action("rm-task", "removes one offline task (cancelled first when unfinished)",
                                 "usage: tavlo-cli cloud rm-task TASK_ID\n", [a] { return rm_task(*a); });
  rm_task_app->add_option("TASK_ID", a->task_id, "the task's number, as the list shows it")->required()->type_name("");
  CLI::App* rm_tasks_app = action("rm-tasks", "removes the finished (failed ones too), or the unfinished, tasks",
                                  "usage: tavlo-cli cloud rm-tasks --finished|--unfinished\n",
                                  [a] { return rm_tasks(*a); });
  rm_tasks_app->add_flag("--finished", a->finished, "the finished and the failed tasks");
  rm_tasks_app->add_flag("--unfinished", a->unfinished, "the unfinished tasks");

  return {cloud, [actions] {
            for (const auto& [app, run] : actions)
              if (app->parsed()) return run();
            return EXIT_USAGE;  // the parser demands an action; not reached
          }};
}

}  // namespace tavlo
