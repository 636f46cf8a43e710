/*
 * Builds the offline add-task form and address from a job copied at its start, posts it, and reads
 * the answer through the error table, fetching a code image when the service asks for one. It also
 * cuts a task-list answer into rows and builds the cancel and delete forms from list cells. Each
 * request's result is read from last_request_report() right after that request, before any other
 * request can replace the report. The only shared state is the static error table.
 */
#include "cloud/cloud_offline.h"

#include <algorithm>
#include <cctype>

#include "web/bounds.h"
#include "cloud/cloud_answer.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_videos.h"
#include "web/gbk_edge.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "web/rows.h"

namespace tavlo {

// Rows are searched in order, and an error text must match a row exactly. Any text not listed
// becomes kOther.
const std::vector<OfflineErrorRow>& offline_error_table() {
  static const std::vector<OfflineErrorRow> table = {
      {"no permission", "你没有登录百度帐号，请重新登录！！", OfflineEffect::kNoPermission},
      {"user is not vip and exceed quota", "百度内测资格过了，请右键下载种子。",
       OfflineEffect::kMessage},
      {"user is vip and exceed concurrency", "请删除部分离线文件！", OfflineEffect::kMessage},
      {"magnet cannot parse", "磁力链地址无法解析。", OfflineEffect::kMessage},
      {"vcode is needed", "请输入验证码！", OfflineEffect::kCodeNeeded},
  };
  return table;
}

OfflineTexts offline_texts_of(std::string_view link_utf8, std::string_view code_utf8) {
  OfflineTexts t;
  // Both texts are converted first. The link is checked before the code, so when both fail, the
  // link's problem is reported. While `problem` is set, `link` and `code` stay empty.
  const std::optional<std::string> link = gbk_bytes_of(link_utf8);
  const std::optional<std::string> code = gbk_bytes_of(code_utf8);
  if (!link) {
    // Named by code point: GBK cannot show the character in the message either.
    t.problem = gbk("链接中的字符 ") + code_points_text(first_character_gbk_lacks(link_utf8)) +
                gbk(" 无法提交给离线下载（它只收GBK字符）！");
  } else if (!code) {
    t.problem = gbk("验证码中有无法提交的字符！");
  } else {
    t.link = *link;
    t.code = *code;
  }
  return t;
}

OfflineJob make_offline_job(std::string link, std::string typed_code, std::string offline_vcode,
                            std::string login_token, std::string account_cookies,
                            const Hosts& h) {
  OfflineJob job;
  job.link = std::move(link);
  job.typed_code = std::move(typed_code);
  job.offline_vcode = std::move(offline_vcode);
  job.login_token = std::move(login_token);
  job.account_cookies = std::move(account_cookies);
  job.netdisk = h.netdisk;
  job.netdisk_captcha = h.netdisk_captcha;
  return job;
}

std::string offline_add_address(const OfflineJob& job) {
  // The token comes from the service, so it is percent-encoded like any other value.
  return "http://" + job.netdisk + "/rest/2.0/services/cloud_dl?bdstoken=" +
         percent_encode(job.login_token, false) + "&channel=chunlei&clienttype=0&web=1";
}

std::string offline_add_body(const OfflineJob& job, std::string_view timestamp) {
  const std::string folder = percent_encode(CLOUD_SAVE_FOLDER, false);
  const std::string link = percent_encode(job.link, false);
  // The plain form carries no t, type, input or vcode. The code form pairs the typed code with the
  // vcode of the previous answer.
  if (job.typed_code.empty())
    return "method=add_task&app_id=250528&save_path=" + folder + "&source_url=" + link;
  std::string body = "method=add_task&app_id=250528&file_sha1=&save_path=" + folder +
                     "&task_from=0&t=";
  body.append(timestamp);
  body += "&source_url=" + link + "&type=4&input=" + percent_encode(job.typed_code, false) +
          "&vcode=" + percent_encode(job.offline_vcode, false);
  return body;
}

OfflineAnswer read_offline_answer(std::string_view answer, int http_status) {
  // The keys are looked up without quotes, so "error_msg": in the answer matches error_msg: here.
  const std::string text = remove_quotes(answer);
  OfflineAnswer a;
  a.error = answer_value(text, "error_msg:");
  a.offline_vcode = answer_value(text, "vcode:");
  a.image_id = answer_value(text, "genimage?");
  // Anything outside 200–299 is an error status. A status of 0, where the transport never set one,
  // counts as an error too.
  const bool error_status = http_status < 200 || http_status >= 300;
  if (a.error.empty()) {
    // An empty error is success only in an answer of the service that says it took the
    // task: one that names an error or a task, with a success status. An empty answer (no
    // connection, a dropped one), random bytes or an error page are not.
    const bool service = text_contains(text, "error_msg:", true) || text_contains(text, "task_id", true);
    a.effect = service && !error_status ? OfflineEffect::kSuccess : OfflineEffect::kFailure;
    // Only a success leaves the message empty.
    if (a.effect == OfflineEffect::kFailure) a.message = gbk(OFFLINE_FAILURE_TEXT);
    return a;
  }
  // For example, error "vcode is needed" finds its row and gives kCodeNeeded with "请输入验证码！" in
  // GBK.
  for (const OfflineErrorRow& row : offline_error_table()) {
    if (a.error == row.error) {
      a.effect = row.effect;
      a.message = gbk(row.message_utf8);
      return a;
    }
  }
  // For example, error "foo" gives kOther, and the message is OFFLINE_OTHER_ERROR_TEXT followed by
  // the displayed "foo".
  a.effect = OfflineEffect::kOther;
  a.service_text = service_text_for_display(a.error);
  a.message = gbk(OFFLINE_OTHER_ERROR_TEXT) + a.service_text;
  return a;
}

OfflineOutcome run_offline_submission(const OfflineJob& job) {
  OfflineOutcome out;
  // One timestamp per submission. Only the form with a code uses it.
  out.body = offline_add_body(job, make_timestamp());
  // The job's cookies are copied into the outcome first. The request gets a pointer to that copy,
  // so the answer's cookies are merged into the outcome, not into the job.
  out.account_cookies = job.account_cookies;
  RequestOptions o;
  o.method = HttpMethod::kPost;
  o.body = out.body;
  o.cookies = &out.account_cookies;
  o.returned_cookies = &out.returned_cookies;
  o.status = &out.status;
  const std::string answer = http_request(offline_add_address(job), o);
  // Read before the image request replaces the report.
  out.answered = last_request_report().ok;
  // An unanswered request is still read: its empty body and unset status give kFailure with
  // OFFLINE_FAILURE_TEXT.
  out.answer = read_offline_answer(answer, out.status);
  if (out.answer.effect == OfflineEffect::kCodeNeeded) {
    out.image_url = "http://" + job.netdisk_captcha + "/genimage?" + percent_encode(out.answer.image_id, false);
    Bytes image = http_request_bytes(out.image_url);
    // An image counts only if it came, is not empty and is at most MAX_CODE_IMAGE_BYTES. Otherwise
    // `image` stays empty and image_fetched is false.
    out.image_fetched = last_request_report().ok && !image.empty() &&
                        image.size() <= MAX_CODE_IMAGE_BYTES;
    if (out.image_fetched) out.image = std::move(image);
  }
  return out;
}

// ---- the task list -----------------------------------------------------------------

std::string task_endpoint_address(const Hosts& h) {
  // Every list, cancel and delete request goes here; the method is named in the posted body.
  return "http://" + h.netdisk + "/rest/2.0/services/cloud_dl?app_id=250528&clienttype=8";
}

bool is_task_id(std::string_view text) {
  // For example, "12345" passes, while "", "12a" and any text longer than MAX_TASK_ID_DIGITS do
  // not.
  return !text.empty() && text.size() <= MAX_TASK_ID_DIGITS &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string cancel_task_body(std::string_view task_id) {
  // A task identifier holds only digits, so encoding leaves it unchanged.
  return "method=cancel_task&task_id=" + percent_encode(task_id, false);
}

std::string delete_task_body(std::string_view task_id) {
  return "method=delete_task&task_id=" + percent_encode(task_id, false);
}

bool is_failed_task_status(std::string_view status) {
  // Compared as text: "03" or " 3" is not a failure status.
  return status == "3" || status == "4" || status == "5" || status == "6" || status == "7";
}

std::string unfinished_text() { return gbk("未完成"); }
std::string finished_text() { return gbk("已完成"); }
std::string failed_text() { return gbk("下载失败"); }

TaskListCut cut_task_list(std::string_view answer) {
  // Quotes become apostrophes, so the keys below match whichever quote the answer uses. Each list
  // is then taken on its own, in order of appearance.
  const std::string text = quotes_to_apostrophes(answer);
  TaskListCut cut;
  cut.error = text_between(text, "error_msg':'", "'");
  text_between_all(text, "task_name':'", "'", cut.names, true);
  text_between_all(text, "status':'", "'", cut.statuses, true);
  text_between_all(text, "task_id':'", "'", cut.ids, true);
  text_between_all(text, "source_url':'", "'", cut.sources, true);
  return cut;
}

std::string info_hash_of_link(std::string_view link) {
  // The lowered copy only finds "btih:" in any letter case. The hash is cut from the original link
  // at the same position, so it keeps its case as written.
  const std::string lower = to_lower_ascii(link);
  const std::size_t at = lower.find("btih:");
  if (at == std::string::npos) return {};
  const std::size_t from = at + 5;
  std::size_t end = from;
  while (end < link.size() && std::isalnum(static_cast<unsigned char>(link[end]))) ++end;
  const std::string_view hash = link.substr(from, end - from);
  const auto all = [&](auto ok) {
    for (const char c : hash)
      if (!ok(static_cast<unsigned char>(c))) return false;
    return true;
  };
  // For example, "magnet:?xt=urn:btih:" followed by 40 hexadecimal digits and "&dn=x" gives those
  // 40 digits. Any other length, or a 32-character hash with a digit outside 2–7, gives "".
  if (hash.size() == 40 && all([](unsigned char c) { return std::isxdigit(c) != 0; })) return std::string(hash);
  if (hash.size() == 32 &&
      all([](unsigned char c) { return std::isalpha(c) || (c >= '2' && c <= '7'); }))
    return std::string(hash);
  return {};
}

std::vector<TaskRow> task_rows(const TaskListCut& cut) {
  // A record without a status or an identifier would pair values of different tasks, or
  // run past the shorter list: only what all three lists hold is listed.
  const std::size_t n = std::min({cut.names.size(), cut.statuses.size(), cut.ids.size(),
                                  MAX_OFFLINE_TASK_ROWS});
  // The rows are sized first and then filled from the bottom up.
  std::vector<TaskRow> rows(n);
  const std::string unfinished = unfinished_text(), finished = finished_text(), failed = failed_text();
  for (std::size_t i = 0; i < n; ++i) {
    // With n = 3, record 0 goes to rows[2] with id row_id_text(1), and record 2 goes to rows[0]
    // with id row_id_text(3).
    TaskRow& r = rows[n - 1 - i];  // every record goes in at the top
    r.id = row_id_text(static_cast<long long>(i) + 1);
    r.name = unescape_unicode(cut.names[i]);
    // Status "1" is unfinished and 3–7 are failed. Any other text, including "0", "2" or "",
    // counts as finished.
    r.state = cut.statuses[i] == "1" ? unfinished : is_failed_task_status(cut.statuses[i]) ? failed : finished;
    r.task_id = cut.ids[i];
    // The sources are paired by position and may be fewer. A row past their end gets an empty
    // hash.
    if (i < cut.sources.size()) r.hash = info_hash_of_link(cut.sources[i]);
  }
  return rows;
}

TaskListOutcome task_list_of_answer(std::string_view answer) {
  TaskListOutcome out;
  out.cut = cut_task_list(answer);
  // A no-permission answer lists no rows, even when it holds records.
  out.no_permission = out.cut.error == "no permission";
  if (!out.no_permission) out.rows = task_rows(out.cut);
  return out;
}

TaskListOutcome run_task_list(const std::string& address, std::string account_cookies) {
  // The bytes are looked at before they become text: the text form ends at a zero byte
  // and would hide most of what makes random bytes random.
  std::string raw_headers, returned;
  RequestOptions o;
  o.method = HttpMethod::kPost;
  o.body = TASK_LIST_BODY;
  o.cookies = &account_cookies;
  o.returned_cookies = &returned;
  o.raw_headers = &raw_headers;
  const Bytes answer = http_request_bytes(address, o);
  // Copied before anything else can replace the report.
  const RequestReport report = last_request_report();
  // An oversized answer is neither cut nor listed, but the cookies still go back to the caller.
  if (answer.size() > MAX_CLOUD_LIST_ANSWER_BYTES) {
    TaskListOutcome refused;
    refused.failed = true;
    refused.failure = "the answer is larger than a list can be";
    refused.account_cookies = std::move(account_cookies);
    refused.returned_cookies = std::move(returned);
    return refused;
  }
  TaskListOutcome out = task_list_of_answer(answer_text(answer, raw_headers));
  out.account_cookies = std::move(account_cookies);
  out.returned_cookies = std::move(returned);
  // No permission returns before the failure check, so such an outcome is never marked failed,
  // whatever the status.
  if (out.no_permission) return out;
  out.failure = list_load_failure(report, answer);
  out.failed = !out.failure.empty();
  // Only the rows are dropped; `cut` keeps what the answer held.
  if (out.failed) out.rows.clear();  // a failed load lists nothing
  return out;
}

std::vector<std::string> remove_task_bodies(const TaskCells& row) {
  std::vector<std::string> bodies;
  // A cell the service filled with anything but a number never goes into a form.
  if (!is_task_id(row.task_id)) return bodies;
  // The state cell is compared with the GBK text. A row shown as unfinished gets a cancel form,
  // then a delete form.
  if (row.state == unfinished_text()) bodies.push_back(cancel_task_body(row.task_id));
  bodies.push_back(delete_task_body(row.task_id));
  return bodies;
}

std::vector<std::string> remove_tasks_bodies(const std::vector<TaskCells>& rows, bool finished) {
  const std::string unfinished = unfinished_text();
  const std::string ended[] = {finished_text(), failed_text()};
  std::vector<std::string> bodies;
  for (const TaskCells& row : rows) {
    const bool is_ended = row.state == ended[0] || row.state == ended[1];
    // With `finished` set, only finished and failed rows are taken; otherwise only unfinished
    // ones. A row with any other state text is never taken.
    if (finished ? !is_ended : row.state != unfinished) continue;
    for (std::string& b : remove_task_bodies(row)) bodies.push_back(std::move(b));
  }
  return bodies;
}

}  // namespace tavlo
