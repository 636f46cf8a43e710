// The cloud room's pages as a window test makes them: the cloud suite, and the suites of
// the rooms that hand links to the cloud.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cloud/cloud_session.h"
#include "cloud/page/login_page.h"
#include "cloud/page/offline_submission.h"
#include "cloud/page/task_page.h"
#include "cloud/page/video_page.h"
#include "platform/profile.h"
#include "playback/page/now_playing_page.h"
#include "shell/shell.h"

namespace tavlo::test {

// The cloud room's pages and the page they play on. The account store keeps the login in
// `settings`, as the program's settings file does.
struct CloudRoom {
  CloudRoom(Shell& shell, std::string settings_path)
      : shell(shell),
        settings(std::move(settings_path)),
        account(std::make_shared<CloudAccount>()),
        now_playing(shell),
        login(shell, account, store(settings)),
        videos(shell, account, play()),
        tasks(shell, account),
        offline(shell, account) {}
  Play play() {
    return [this](const std::string& link, PlayRoute route) { now_playing.play(link, route); };
  }
  static AccountStore store(const std::string& path) {
    return {[path](bool remember, const std::string& name, const std::string& pass) {
              write_account_entries(path, remember, name, pass);
            },
            [path]() -> std::optional<RememberedAccount> {
              if (profile_read(path, ACCOUNT_SECTION, "Lock") != "1") return std::nullopt;
              return RememberedAccount{profile_read(path, ACCOUNT_SECTION, "Name"),
                                       profile_read(path, ACCOUNT_SECTION, "Pass")};
            }};
  }
  Shell& shell;
  std::string settings;
  SharedAccount account;
  NowPlayingPage now_playing;
  LoginPage login;
  VideoPage videos;
  TaskPage tasks;
  OfflineSubmission offline;
};

}  // namespace tavlo::test
