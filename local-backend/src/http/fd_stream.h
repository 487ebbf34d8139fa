// A non-blocking socket as a Beast synchronous stream, with a timeout on
// every wait; shared by the server and the function relay's client. The
// server also holds its clients to a floor on their pace: a client that moves
// fewer bytes than that over a whole window is given up, however it spreads
// them. Judging a window and not each read lets a poor link stall now and then.
#pragma once

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace orvane::local::http {

// The least a client must move in every window; none when min_rate is 0.
struct Pace {
  std::uint64_t min_rate = 0;  // bytes per second
  int window_ms = 10'000;
};

class FdStream {
 public:
  using Clock = std::chrono::steady_clock;

  FdStream(int fd, int timeout_ms) : fd_(fd), timeout_ms_(timeout_ms) {}
  // `moved`, when given, counts every byte that crosses the socket, for others to watch.
  FdStream(int fd, int timeout_ms, Pace pace, std::atomic<std::uint64_t>* moved = nullptr)
      : fd_(fd), timeout_ms_(timeout_ms), pace_(pace), moved_(moved) {
    pace_from_now();
  }

  // Starts a new first window: time the client had no part in (the handler's)
  // is not held against it.
  void pace_from_now() {
    window_end_ = Clock::now() + std::chrono::milliseconds(pace_.window_ms);
    window_mark_ = taken();
  }
  // The last wait failed because the client was too slow, not because it went away.
  bool too_slow() const { return too_slow_; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      for (;;) {
        ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
        if (n > 0) {
          received_ += static_cast<std::size_t>(n);
          count(static_cast<std::size_t>(n));
          return static_cast<std::size_t>(n);
        }
        if (n == 0) {
          ec = boost::asio::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          ec = boost::system::error_code(errno, boost::system::system_category());
          return 0;
        }
        if (!wait(POLLIN)) {
          ec = boost::asio::error::timed_out;
          return 0;
        }
      }
    }
    return 0;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      if (!write_all(static_cast<const char*>(b.data()), b.size())) {
        ec = boost::asio::error::broken_pipe;
        return 0;
      }
      return b.size();
    }
    return 0;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    auto n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  bool write_all(const char* data, std::size_t size) { return write_all(data, size, -1) == size; }

  // Writes while the client takes it without a pause longer than stall_ms
  // (none when negative) and answers how much went; stalled() then tells a
  // pause from a failure.
  std::size_t write_all(const char* data, std::size_t size, int stall_ms) {
    stalled_ = false;
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        count(static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait(POLLOUT, stall_ms)) break;
        continue;
      }
      break;
    }
    return done;
  }
  bool stalled() const { return stalled_; }

  bool send_file(int file_fd, std::uint64_t offset, std::uint64_t length) {
    off_t off = static_cast<off_t>(offset);
    while (length > 0) {
      std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 20));
      ssize_t n = ::sendfile(fd_, file_fd, &off, chunk);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        count(static_cast<std::size_t>(n));
        length -= static_cast<std::uint64_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait(POLLOUT)) return false;
        continue;
      }
      return false;  // n == 0: the file shrank under us
    }
    return true;
  }

 private:
  void count(std::size_t n) {
    if (moved_) moved_->fetch_add(n, std::memory_order_relaxed);
  }

  // Bytes the client has sent us or taken from us. What we sent counts once
  // the client has it: bytes still queued in the kernel (megabytes, on
  // loopback) are not the client's doing.
  std::uint64_t taken() const {
    std::uint64_t sent = sent_;
    int queued = 0;
    if (sent > 0 && ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0)
      sent -= std::min<std::uint64_t>(static_cast<std::uint64_t>(queued), sent);
    return received_ + sent;
  }

  bool wait(short events, int stall_ms = -1) {
    pollfd p{fd_, events, 0};
    auto start = Clock::now();
    auto deadline = start + std::chrono::milliseconds(timeout_ms_);
    auto stall = stall_ms < 0 ? deadline : start + std::chrono::milliseconds(stall_ms);
    for (;;) {
      auto now = Clock::now();
      if (stall < deadline && now >= stall) {
        stalled_ = true;
        return false;
      }
      auto until = std::min(deadline, stall);
      if (pace_.min_rate > 0) {
        if (now >= window_end_) {
          auto mark = taken();
          if ((mark - std::min(mark, window_mark_)) * 1000 <
              pace_.min_rate * static_cast<std::uint64_t>(pace_.window_ms)) {
            too_slow_ = true;
            return false;
          }
          window_mark_ = mark;
          window_end_ = now + std::chrono::milliseconds(pace_.window_ms);
        }
        until = std::min(until, window_end_);
      }
      if (now >= deadline) return false;
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(ms, 1)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  int fd_;
  int timeout_ms_;
  Pace pace_;
  std::atomic<std::uint64_t>* moved_ = nullptr;
  Clock::time_point window_end_{};
  std::uint64_t window_mark_ = 0;  // taken() when the window began
  std::uint64_t sent_ = 0, received_ = 0;
  bool too_slow_ = false;
  bool stalled_ = false;
};

}  // namespace orvane::local::http
