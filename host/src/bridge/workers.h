// The host's asynchronous workers: a few threads that run plug-in work off
// the main thread. Threads outlive the pool object so that closing the window
// never waits for a transfer; tasks keep alive what they use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane::host::bridge {

class Workers {
 public:
  explicit Workers(size_t threads = 4);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void post(std::function<void()> task);

 private:
  struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  std::shared_ptr<Queue> queue_;
};

}  // namespace orvane::host::bridge
