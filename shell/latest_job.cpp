/*
 * Implements LatestJob on one shared State. Its generation counter is bumped by renew and compared
 * by tickets; its mutex-guarded issued and serving counters order the in-turn jobs. start numbers
 * an in-turn ticket on the calling thread. The worker then waits until serving reaches that
 * number, runs the work under a RequestCancel tied to current(), and ends its turn. deliver checks
 * the generation again on the UI thread, so a result posted before a later renew is dropped.
 */
#include "shell/latest_job.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/qt/ui_call.h"
#include "shell/workers.h"
#include "web/http_request.h"

namespace tavlo {

struct LatestJob::State {
  explicit State(Order o) : order(o) {}
  const Order order;
  std::atomic<unsigned> generation{0};
  // Turns, when the jobs take them: the next ticket to give and the one being served.
  std::mutex m;
  std::condition_variable cv;
  unsigned long long issued = 0;
  unsigned long long serving = 0;
};

struct Turn {
  unsigned long long number = 0;
  std::atomic<bool> ended{false};
};

LatestJob::LatestJob(Order order) : state_(std::make_shared<State>(order)) {}

bool LatestJob::Ticket::current() const {
  return state_ && state_->generation.load() == generation_;
}

void LatestJob::Ticket::deliver(std::function<void()> fn) const {
  ui_call([state = state_, generation = generation_, fn = std::move(fn)] {
    if (state->generation.load() == generation) fn();
  });
}

void LatestJob::Ticket::end_turn() const {
  // The exchange makes ending happen once only. A second call does not advance serving again,
  // which would let a later job skip its turn.
  if (!turn_ || turn_->ended.exchange(true)) return;
  {
    std::lock_guard<std::mutex> l(state_->m);
    ++state_->serving;
  }
  state_->cv.notify_all();
}

LatestJob::Ticket LatestJob::renew() {
  Ticket t;
  t.state_ = state_;
  t.generation_ = ++state_->generation;
  return t;
}

LatestJob::Ticket LatestJob::same() const {
  Ticket t;
  t.state_ = state_;
  t.generation_ = state_->generation.load();
  return t;
}

void LatestJob::start(Ticket ticket, std::function<void(const Ticket&)> work) {
  if (state_->order == Order::in_turn) {
    ticket.turn_ = std::make_shared<Turn>();
    std::lock_guard<std::mutex> l(state_->m);
    // The number is taken here, before the worker exists, so the turns follow the order of the
    // start() calls rather than the order in which threads are scheduled.
    ticket.turn_->number = state_->issued++;
  }
  start_worker([ticket = std::move(ticket), work = std::move(work)] {
    if (ticket.turn_) {
      State& s = *ticket.state_;
      std::unique_lock<std::mutex> l(s.m);
      s.cv.wait(l, [&] { return s.serving == ticket.turn_->number; });
    }
    {
      RequestCancel cancel([&ticket] { return !ticket.current(); });
      work(ticket);
    }
    // This runs even when the work already ended its turn; end_turn ignores the repeat.
    ticket.end_turn();
  });
}

}  // namespace tavlo
