// Pieces of bytes handed to a function on a thread of its own, in order, from
// copies: whoever receives the bytes keeps receiving at the pace of the link
// rather than of what is done with them (a digest, say). A few pieces wait at
// most: past that, add() waits for the thread to catch up.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace orvane::local::util {

class PieceThread {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kPieces = 16;

  explicit PieceThread(std::function<void(std::string_view)> take)
      : take_(std::move(take)), buffer_(new char[kPiece * kPieces]), thread_([this] { run(); }) {}
  PieceThread(const PieceThread&) = delete;
  PieceThread& operator=(const PieceThread&) = delete;
  ~PieceThread() { finish(); }

  void add(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t n = std::min(bytes.size(), kPiece);
      std::unique_lock lock(mu_);
      freed_.wait(lock, [&] { return count_ < kPieces; });
      std::size_t slot = (first_ + count_) % kPieces;
      lock.unlock();
      // The slot is this caller's until counted: the thread reads only counted ones.
      std::memcpy(buffer_.get() + slot * kPiece, bytes.data(), n);
      lock.lock();
      sizes_[slot] = n;
      ++count_;
      lock.unlock();
      ready_.notify_one();
      bytes.remove_prefix(n);
    }
  }

  // Waits until every piece added was taken.
  void finish() {
    std::unique_lock lock(mu_);
    if (!thread_.joinable()) return;
    ending_ = true;
    lock.unlock();
    ready_.notify_one();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [&] { return count_ > 0 || ending_; });
      if (count_ == 0) return;
      std::size_t slot = first_;
      lock.unlock();
      take_(std::string_view(buffer_.get() + slot * kPiece, sizes_[slot]));
      lock.lock();
      first_ = (first_ + 1) % kPieces;
      --count_;
      freed_.notify_one();
    }
  }

  std::function<void(std::string_view)> take_;
  std::unique_ptr<char[]> buffer_;
  std::size_t sizes_[kPieces] = {};
  std::size_t first_ = 0;  // oldest piece not yet taken
  std::size_t count_ = 0;  // pieces waiting
  bool ending_ = false;
  std::mutex mu_;
  std::condition_variable ready_, freed_;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace orvane::local::util
