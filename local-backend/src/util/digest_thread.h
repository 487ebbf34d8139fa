// A digest (util::Digest) taken on a thread of its own from copies of the
// pieces handed to it, so that whoever receives the bytes keeps receiving at
// the pace of the link rather than of the digest. A few pieces wait at most:
// past that, add() waits for the digest to catch up.
#pragma once

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/digest.h"

namespace orvane::local::util {

class DigestThread {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kPieces = 8;

  DigestThread() : buffer_(new char[kPiece * kPieces]), thread_([this] { run(); }) {}
  DigestThread(const DigestThread&) = delete;
  DigestThread& operator=(const DigestThread&) = delete;
  ~DigestThread() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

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

  // The digest of everything added; waits for the thread to take the rest.
  std::string hex() {
    std::unique_lock lock(mu_);
    ending_ = true;
    ready_.notify_one();
    done_.wait(lock, [&] { return finished_; });
    return digest_.hex();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [&] { return count_ > 0 || ending_; });
      if (count_ == 0) break;
      std::size_t slot = first_;
      lock.unlock();
      digest_.update(std::string_view(buffer_.get() + slot * kPiece, sizes_[slot]));
      lock.lock();
      first_ = (first_ + 1) % kPieces;
      --count_;
      freed_.notify_one();
    }
    finished_ = true;
    done_.notify_all();
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t sizes_[kPieces] = {};
  std::size_t first_ = 0;  // oldest piece not yet digested
  std::size_t count_ = 0;  // pieces waiting
  bool ending_ = false;
  bool finished_ = false;
  Digest digest_;
  std::mutex mu_;
  std::condition_variable ready_, freed_, done_;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace orvane::local::util
