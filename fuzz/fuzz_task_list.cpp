// The task-list cuts: rows only as far as all three lists reach, newest on top, the state
// from the status; the removal requests they give; the add-task answer's reading.
#include <algorithm>
#include <string>
#include <vector>

#include "web/bounds.h"
#include "cloud/cloud_offline.h"
#include "fuzz_check.h"
#include "web/rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);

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
    FUZZ_CHECK(r.state == (c.statuses[i] == "1" ? tavlo::unfinished_text() : tavlo::finished_text()));
    cells.push_back({r.state, r.task_id});
  }
  for (const bool finished : {true, false}) {
    const std::vector<std::string> bodies = tavlo::remove_tasks_bodies(cells, finished);
    for (size_t i = 0; i < bodies.size(); ++i) {
      const bool cancel = bodies[i].rfind("method=cancel_task&task_id=", 0) == 0;
      FUZZ_CHECK(cancel || bodies[i].rfind("method=delete_task&task_id=", 0) == 0);
      FUZZ_CHECK(!cancel || !finished);
      // Every cancel is followed by the delete of the same task.
      if (cancel) FUZZ_CHECK(i + 1 < bodies.size() && bodies[i + 1] == "method=delete_task&task_id=" + bodies[i].substr(27));
    }
  }

  const tavlo::OfflineAnswer a = tavlo::read_offline_answer(answer, 200);
  using E = tavlo::OfflineEffect;
  FUZZ_CHECK((a.effect == E::kSuccess || a.effect == E::kFailure) == a.error.empty());
  FUZZ_CHECK((a.effect == E::kSuccess) == a.message.empty());
  return 0;
}
