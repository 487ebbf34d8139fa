/*
 * Runs posted tasks on detached threads that share one queue through a shared_ptr, so the queue
 * lives as long as any thread still waits or runs a task. Destruction drops the pending tasks and
 * wakes every thread; each one finishes its current task and then exits.
 */
#include "bridge/workers.h"

#include <thread>

namespace orvane::host::bridge {

Workers::Workers(size_t threads) : queue_(std::make_shared<Queue>()) {
  for (size_t i = 0; i < threads; ++i) {
    std::thread([q = queue_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(q->mu);
          q->cv.wait(lock, [&] { return q->stopping || !q->tasks.empty(); });
          // The wait returns only with a task or when stopping, so an empty queue here means the
          // pool is gone.
          if (q->tasks.empty()) return;
          task = std::move(q->tasks.front());
          q->tasks.pop_front();
        }
        task();
      }
    }).detach();
  }
}

Workers::~Workers() {
  std::lock_guard lock(queue_->mu);
  queue_->stopping = true;
  queue_->tasks.clear();
  queue_->cv.notify_all();
}

void Workers::post(std::function<void()> task) {
  std::lock_guard lock(queue_->mu);
  if (queue_->stopping) return;
  queue_->tasks.push_back(std::move(task));
  queue_->cv.notify_one();
}

}  // namespace orvane::host::bridge
