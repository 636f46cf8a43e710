// Offline downloads without a window: the add-task submission with its error table and
// verification code, the task list, cancel and delete. Texts are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace tavlo {

// What an add-task answer does to the window.
enum class OfflineEffect {
  kSuccess,       // no error: on to the cloud video list
  kNoPermission,  // on to the login page
  kMessage,       // the message, then the panel closes
  kCodeNeeded,    // the panel grows its code row and shows the code image
  kFailure,       // no answer, an error status, or not the service's: our own message, then
                  // the panel closes
  kOther,         // an error outside the table: the message carries the service's own text,
                  // then the panel closes
};

struct OfflineErrorRow {
  const char* error;         // the service's text, compared exactly
  const char* message_utf8;  // the notice message
  OfflineEffect effect;
};
const std::vector<OfflineErrorRow>& offline_error_table();

inline constexpr const char* OFFLINE_FAILURE_TEXT = "提交失败，请检查网络后重试。";
inline constexpr const char* OFFLINE_SUCCESS_TEXT = "已加入离线下载";  // the command line's
// Before the service's own text of an error outside the table.
inline constexpr const char* OFFLINE_OTHER_ERROR_TEXT = "提交失败，离线下载服务回答：";

// Copies of everything one submission sends, taken when it starts.
struct OfflineJob {
  std::string link;             // play_address, not encoded
  std::string typed_code;       // 提交验证码 as typed; "" = the plain form
  std::string offline_vcode;    // of the previous answer
  std::string login_token;      // sent as bdstoken
  std::string account_cookies;  // sent, and merged with the answer's
  std::string netdisk;          // host[:port]
  std::string netdisk_captcha;  // host[:port] of the code images
};
// The link and typed code as the offline form takes them (GBK), from UTF-8. A link or code
// holding a character GBK lacks is refused: `problem` (GBK) says which character, for the
// notice; the form would carry "?" in its place, another link.
struct OfflineTexts {
  std::string link, code;  // GBK
  std::string problem;     // "" when both can go
};
OfflineTexts offline_texts_of(std::string_view link_utf8, std::string_view code_utf8);

OfflineJob make_offline_job(std::string link, std::string typed_code, std::string offline_vcode,
                            std::string login_token, std::string account_cookies,
                            const Hosts& h = hosts());

std::string offline_add_address(const OfflineJob& job);
// The plain form while no code is typed, else the form with a code (`timestamp` its "t").
// Every value is percent-encoded: what the user typed and what the service sent alike.
std::string offline_add_body(const OfflineJob& job, std::string_view timestamp);

// What one add-task answer says, read with its quotes removed. Each value is the text after
// its key up to the next "," or "}" (answer_value), wherever it stands in the answer.
struct OfflineAnswer {
  std::string error;          // after "error_msg:"
  std::string offline_vcode;  // after "vcode:"
  std::string image_id;       // after "genimage?"
  OfflineEffect effect = OfflineEffect::kFailure;
  std::string message;        // GBK notice message, "" for none (success only)
  std::string service_text;   // kOther: the service's own text as shown (GBK)
};
// `http_status` is the transport's reading of the answer: an answer with an error status is
// never a success, whatever its body holds.
OfflineAnswer read_offline_answer(std::string_view answer, int http_status);

struct OfflineOutcome {
  std::string body;             // the form sent
  bool answered = false;        // the request got an answer
  int status = 0;               // its HTTP status
  std::string account_cookies;   // the job's with the answer's merged in
  std::string returned_cookies;  // the answer's own
  OfflineAnswer answer;
  // kCodeNeeded: the code image from the verification-image host.
  std::string image_url;
  bool image_fetched = false;
  Bytes image;
};
OfflineOutcome run_offline_submission(const OfflineJob& job);

// ---- the task list -----------------------------------------------------------------

inline constexpr const char* TASK_LIST_BODY =
    "method=list_task&start=0&limit=100&asc=0&need_task_info=1&status=255";
std::string task_endpoint_address(const Hosts& h = hosts());
// A task identifier as the service gives them: decimal digits only, at most
// MAX_TASK_ID_DIGITS. Nothing else is ever put into a removal's form.
bool is_task_id(std::string_view text);
// The forms for one task identifier (percent-encoded). Callers pass task identifiers only.
std::string cancel_task_body(std::string_view task_id);
std::string delete_task_body(std::string_view task_id);

struct TaskListCut {
  std::string error;  // between "error_msg':'" and "'"
  TextList names;
  TextList statuses;
  TextList ids;
  TextList sources;   // between "source_url':'" and "'": the link each task was made from
};

// The info-hash a magnet link names (after "btih:", any letter case): 40 hexadecimal digits
// or 32 base-32 letters and digits, as written; "" when the link names none.
std::string info_hash_of_link(std::string_view link);
TaskListCut cut_task_list(std::string_view answer);

// One row of 离线列表框.
struct TaskRow {
  std::string id;       // ROW_ID_OFFSET + the record's number in the answer
  std::string name;     // decoded
  std::string state;    // "未完成" for status "1", "下载失败" for a failure status, else
                        // "已完成" (GBK)
  std::string task_id;  // as the answer gives it (maybe no task identifier)
  std::string hash;     // the info-hash of the task's link, "" when it names none
};
// The statuses with which the service ends a task that did not bring its file: 3 resource
// not found, 4 timed out, 5 failed, 6 no room left, 7 cancelled.
bool is_failed_task_status(std::string_view status);
// The rows in list order (the last record on top), as far as all three lists reach and at
// most MAX_OFFLINE_TASK_ROWS.
std::vector<TaskRow> task_rows(const TaskListCut& cut);
std::string unfinished_text();  // "未完成" (GBK)
std::string finished_text();    // "已完成" (GBK)
std::string failed_text();      // "下载失败" (GBK)

struct TaskListOutcome {
  bool failed = false;          // no answer, an error status, or not the service's text
  std::string failure;          // why, for a person
  bool no_permission = false;   // the service says the account is not logged in
  std::string account_cookies;   // the given cookies with the answer's merged in
  std::string returned_cookies;  // the answer's own
  TaskListCut cut;
  std::vector<TaskRow> rows;
};
TaskListOutcome run_task_list(const std::string& address, std::string account_cookies);
TaskListOutcome task_list_of_answer(std::string_view answer);

// The requests that remove tasks, in the order they go out, from the state and task id
// cells of list rows (top row first): cancel before delete for an unfinished task. The
// finished ones are those that ended, failed ones included. A row whose task id cell holds
// no task identifier gives no request.
struct TaskCells {
  std::string state;
  std::string task_id;
};
std::vector<std::string> remove_task_bodies(const TaskCells& row);
std::vector<std::string> remove_tasks_bodies(const std::vector<TaskCells>& rows, bool finished);

}  // namespace tavlo
