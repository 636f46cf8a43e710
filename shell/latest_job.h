// "The latest job wins" for a page whose jobs replace each other (a new search over an old
// one, a newer load of the same list): a newer job makes the older one's requests end at
// once, and whatever the older one still brings is dropped instead of being shown.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <memory>

namespace tavlo {

class LatestJob {
 public:
  // `in_turn`: the jobs run one after another in the order they were started (pages of
  // one search land in the order asked for), else side by side.
  enum class Order { side_by_side, in_turn };
  explicit LatestJob(Order order = Order::side_by_side);
  // Copies share the jobs: a worker keeps one that outlives its page.

  struct State;
  class Ticket {
   public:
    // No newer job has been started since this one's was renewed.
    bool current() const;
    // Runs `fn` on the UI thread, in order, if the job is still current by then.
    void deliver(std::function<void()> fn) const;
    // In turn: lets the next job start now, before this one ends (at the latest when it ends).
    void end_turn() const;

   private:
    friend class LatestJob;
    std::shared_ptr<State> state_;
    unsigned generation_ = 0;
    std::shared_ptr<struct Turn> turn_;
  };

  // A new job: every older ticket stops being current. Any thread.
  Ticket renew();
  // A ticket of the current job, for a job that continues it (the next page). Any thread.
  Ticket same() const;
  // Runs `work` on a worker. While it runs, its requests end at once when the ticket stops
  // being current.
  void start(Ticket ticket, std::function<void(const Ticket&)> work);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavlo
