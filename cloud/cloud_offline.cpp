#include "cloud/cloud_offline.h"

#include <algorithm>

#include "web/bounds.h"
#include "cloud/cloud_answer.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_videos.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "web/rows.h"

namespace tavlo {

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
  return "http://" + job.netdisk + "/rest/2.0/services/cloud_dl?bdstoken=" + job.login_token +
         "&channel=chunlei&clienttype=0&web=1";
}

std::string offline_add_body(const OfflineJob& job, std::string_view timestamp) {
  const std::string folder = percent_encode(CLOUD_SAVE_FOLDER, false);
  const std::string link = percent_encode(job.link, false);
  if (job.typed_code.empty())
    return "method=add_task&app_id=250528&save_path=" + folder + "&source_url=" + link;
  std::string body = "method=add_task&app_id=250528&file_sha1=&save_path=" + folder +
                     "&task_from=0&t=";
  body.append(timestamp);
  body += "&source_url=" + link + "&type=4&input=" + job.typed_code + "&vcode=" +
          job.offline_vcode;
  return body;
}

OfflineAnswer read_offline_answer(std::string_view answer) {
  const std::string text = remove_quotes(answer);
  OfflineAnswer a;
  a.error = text_between(text, "error_msg:", ",");
  a.offline_vcode = text_between(text, "vcode:", ",");
  a.image_id = text_between(text, "genimage?", ",");
  if (a.error.empty()) {
    // An empty error is success only in an answer of the service: one that names an error
    // or a task. An empty answer (no connection, a dropped one) or random bytes are not.
    const bool service = text_contains(text, "error_msg:", true) || text_contains(text, "task_id", true);
    a.effect = service ? OfflineEffect::kSuccess : OfflineEffect::kFailure;
    if (!service) a.message = gbk(OFFLINE_FAILURE_TEXT);
    return a;
  }
  a.effect = OfflineEffect::kOther;
  for (const OfflineErrorRow& row : offline_error_table()) {
    if (a.error == row.error) {
      a.effect = row.effect;
      a.message = gbk(row.message_utf8);
      break;
    }
  }
  return a;
}

OfflineOutcome run_offline_submission(const OfflineJob& job) {
  OfflineOutcome out;
  out.body = offline_add_body(job, make_timestamp());
  out.account_cookies = job.account_cookies;
  RequestOptions o;
  o.method = HttpMethod::kPost;
  o.body = out.body;
  o.cookies = &out.account_cookies;
  o.returned_cookies = &out.returned_cookies;
  const std::string answer = http_request(offline_add_address(job), o);
  out.answered = last_request_report().ok;
  out.answer = read_offline_answer(answer);
  if (out.answer.effect == OfflineEffect::kCodeNeeded) {
    out.image_url = "http://" + job.netdisk_captcha + "/genimage?" + out.answer.image_id;
    Bytes image = http_request_bytes(out.image_url);
    out.image_fetched = last_request_report().ok && !image.empty() &&
                        image.size() <= MAX_CODE_IMAGE_BYTES;
    if (out.image_fetched) out.image = std::move(image);
  }
  return out;
}

// ---- the task list -----------------------------------------------------------------

std::string task_endpoint_address(const Hosts& h) {
  return "http://" + h.netdisk + "/rest/2.0/services/cloud_dl?app_id=250528&clienttype=8";
}

std::string cancel_task_body(std::string_view task_id) {
  return "method=cancel_task&task_id=" + std::string(task_id);
}

std::string delete_task_body(std::string_view task_id) {
  return "method=delete_task&task_id=" + std::string(task_id);
}

std::string unfinished_text() { return gbk("未完成"); }
std::string finished_text() { return gbk("已完成"); }

TaskListCut cut_task_list(std::string_view answer) {
  const std::string text = quotes_to_apostrophes(answer);
  TaskListCut cut;
  cut.error = text_between(text, "error_msg':'", "'");
  text_between_all(text, "task_name':'", "'", cut.names, true);
  text_between_all(text, "status':'", "'", cut.statuses, true);
  text_between_all(text, "task_id':'", "'", cut.ids, true);
  return cut;
}

std::vector<TaskRow> task_rows(const TaskListCut& cut) {
  // A record without a status or an identifier would pair values of different tasks, or
  // run past the shorter list: only what all three lists hold is listed.
  const std::size_t n = std::min({cut.names.size(), cut.statuses.size(), cut.ids.size(),
                                  MAX_OFFLINE_TASK_ROWS});
  std::vector<TaskRow> rows(n);
  const std::string unfinished = unfinished_text(), finished = finished_text();
  for (std::size_t i = 0; i < n; ++i) {
    TaskRow& r = rows[n - 1 - i];  // every record goes in at the top
    r.id = row_id_text(static_cast<long long>(i) + 1);
    r.name = unescape_unicode(cut.names[i]);
    r.state = cut.statuses[i] == "1" ? unfinished : finished;
    r.task_id = cut.ids[i];
  }
  return rows;
}

TaskListOutcome task_list_of_answer(std::string_view answer) {
  TaskListOutcome out;
  out.cut = cut_task_list(answer);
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
  const RequestReport report = last_request_report();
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
  if (out.no_permission) return out;
  out.failure = list_load_failure(report, answer);
  out.failed = !out.failure.empty();
  if (out.failed) out.rows.clear();  // a failed load lists nothing
  return out;
}

std::vector<std::string> remove_task_bodies(const TaskCells& row) {
  std::vector<std::string> bodies;
  if (row.state == unfinished_text()) bodies.push_back(cancel_task_body(row.task_id));
  bodies.push_back(delete_task_body(row.task_id));
  return bodies;
}

std::vector<std::string> remove_tasks_bodies(const std::vector<TaskCells>& rows, bool finished) {
  const std::string wanted = finished ? finished_text() : unfinished_text();
  std::vector<std::string> bodies;
  for (const TaskCells& row : rows) {
    if (row.state != wanted) continue;
    for (std::string& b : remove_task_bodies(row)) bodies.push_back(std::move(b));
  }
  return bodies;
}

}  // namespace tavlo
