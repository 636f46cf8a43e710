// The task-list cuts: rows only as far as all three lists reach, newest on top, the state
// from the status; the removal requests they give (task numbers only); the add-task
// answer's and the removals' reading, with any status.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cloud/cloud_answer.h"
#include "cloud/cloud_offline.h"
#include "fuzz_check.h"
#include "web/bounds.h"
#include "web/rows.h"
#include "web/text.h"

namespace {

bool no_controls(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int status = in.ConsumeBool() ? 200 : in.ConsumeIntegralInRange(0, 999);
  const std::string answer = in.ConsumeRemainingBytesAsString();

  const tavlo::TaskListOutcome out = tavlo::task_list_of_answer(answer);
  const auto& c = out.cut;
  const size_t n = out.no_permission
                       ? 0
                       : std::min({c.names.size(), c.statuses.size(), c.ids.size(), tavlo::MAX_OFFLINE_TASK_ROWS});
  FUZZ_CHECK(out.rows.size() == n);
  std::vector<tavlo::TaskCells> cells;
  for (size_t i = 0; i < n; ++i) {
    const tavlo::TaskRow& r = out.rows[n - 1 - i];
    FUZZ_CHECK(r.id == tavlo::row_id_text(static_cast<long long>(i) + 1));
    FUZZ_CHECK(r.task_id == c.ids[i]);
    FUZZ_CHECK(r.state == (c.statuses[i] == "1"                            ? tavlo::unfinished_text()
                           : tavlo::is_failed_task_status(c.statuses[i]) ? tavlo::failed_text()
                                                                          : tavlo::finished_text()));
    cells.push_back({r.state, r.task_id});
  }
  for (const bool finished : {true, false}) {
    const std::vector<std::string> bodies = tavlo::remove_tasks_bodies(cells, finished);
    for (size_t i = 0; i < bodies.size(); ++i) {
      const bool cancel = bodies[i].rfind("method=cancel_task&task_id=", 0) == 0;
      FUZZ_CHECK(cancel || bodies[i].rfind("method=delete_task&task_id=", 0) == 0);
      FUZZ_CHECK(!cancel || !finished);
      FUZZ_CHECK(tavlo::is_task_id(bodies[i].substr(27)));
      // Every cancel is followed by the delete of the same task.
      if (cancel) FUZZ_CHECK(i + 1 < bodies.size() && bodies[i + 1] == "method=delete_task&task_id=" + bodies[i].substr(27));
    }
  }

  const tavlo::OfflineAnswer a = tavlo::read_offline_answer(answer, status);
  using E = tavlo::OfflineEffect;
  FUZZ_CHECK((a.effect == E::kSuccess || a.effect == E::kFailure) == a.error.empty());
  FUZZ_CHECK((a.effect == E::kSuccess) == a.message.empty());
  if (status < 200 || status >= 300) FUZZ_CHECK(a.effect != E::kSuccess);
  FUZZ_CHECK(a.service_text.size() <= tavlo::MAX_SERVICE_TEXT_BYTES);
  FUZZ_CHECK(no_controls(a.service_text));
  // A value ends at the first "," or "}" that is a character of its own.
  for (const std::string* v : {&a.error, &a.offline_vcode, &a.image_id})
    FUZZ_CHECK(tavlo::text_find(*v, ",") < 0 && tavlo::text_find(*v, "}") < 0);

  tavlo::CloudRequestOutcome removal;
  removal.answered = true;
  removal.status = status;
  removal.answer = answer;
  for (const tavlo::RemovalAnswer& r : {tavlo::read_task_removal(removal), tavlo::read_file_removal(removal)}) {
    if (r.effect == tavlo::RemovalEffect::kDone) FUZZ_CHECK(status >= 200 && status < 300);
    FUZZ_CHECK(r.why.empty() == (r.effect != tavlo::RemovalEffect::kFailed));
  }
  return 0;
}
