// What the update page announces, and what the updater may do with it. Texts are GBK, as
// everywhere in the program; file names and addresses handed to the system are UTF-8.
// No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

struct UpdateNotice {
  std::string notice_name;
  std::string notice_version;
  std::string notice_status;
  std::string notice_address;
  std::string notice_notes;
};

// The page as text: the answer bytes converted from UTF-8 to GBK, up to the first zero byte.
std::string update_page_text(std::string_view answer_bytes);
// The five fields, each the first occurrence between its markers, case-insensitive; ""
// where a marker is missing.
UpdateNotice cut_update_notice(std::string_view page_text);
// The version the main program compares with its own (the same cut as notice_version).
std::string cut_page_version(std::string_view page_text);
// The notes as shown: every "</p><p>" becomes CR LF.
std::string notes_for_display(std::string_view notes);

// The name is a bare file name the updater may write beside itself: not empty, no "/" or
// "\", no "..", no control character, and short enough for a file name with ".exe".
// `name_utf8` is the name after conversion from GBK (a GBK trail byte may be 0x5C, so the
// check runs on UTF-8, where every ASCII byte stands for itself).
bool acceptable_file_name(std::string_view name_utf8);
// Only http and https addresses are downloaded; no blank or control character in them.
bool acceptable_address(std::string_view address);

enum class UpdateStep {
  kSuspended,  // status "1": the suspension message, nothing downloaded
  kUpToDate,   // the installed version is announced: nothing to do
  kRefused,    // a new version, but the announcement cannot be downloaded safely
  kDownload,   // fetch `address` into `file_name` beside the updater
};

struct UpdatePlan {
  UpdateStep step = UpdateStep::kRefused;
  std::string address;    // UTF-8, for kDownload
  std::string file_name;  // UTF-8 "NAME.exe", for kDownload
  std::string why;        // for kRefused: what was wrong (a line for logs and tests)
};

// The updater's decision on a page. `own_name` is the updater's own file name: a
// download of that name would replace the updater and start it again, round after round.
UpdatePlan plan_update(const UpdateNotice& notice, std::string_view installed_version,
                       std::string_view own_name);

// Whether the announced name (UTF-8) is the installed program's own: the Exe entry, either
// of them with or without a last ".exe" ("tavlo", "tavlo.exe" and the entry "tavlo" alike).
// The new version then replaces that program's file instead of landing beside it.
bool names_installed_program(std::string_view notice_name, std::string_view installed_exe);

// One look at the update page: the fetch (the address alone given), the fields, the
// decision. A page that did not come (no answer, or an error status) gives empty fields and
// is refused with that reason, never read as a page that announces nothing.
struct UpdatePageLook {
  bool fetched = false;
  UpdateNotice notice;
  UpdatePlan plan;
};
UpdatePageLook check_update_page(const std::string& page_address, std::string_view installed_version,
                              std::string_view own_name);

// Whole per cent of `received` out of `total`, rounded toward zero, where a fraction within
// 1e-12 of the next whole number counts as that number; 0..100. 0 when `total` <= 0.
int progress_percent(long long received, long long total);
// The progress label's text: " 更新进度：N%" once the total is known, before that the
// amount received so far (" 已下载：N KB", " 已下载：N.N MB").
std::string progress_text(long long received, long long total);

}  // namespace tavlo
