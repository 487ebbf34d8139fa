/*
 * Linux versions of the system seams. random_bytes reports failure through fatal, and fatal names
 * the thread through current_thread_name. run_on_thread_with_stack joins its thread before
 * returning, which is what lets the thread read its start data from the caller's stack.
 */
#include <malloc.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/system.h"

namespace orvane::host::platform {

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop runs until count bytes are filled; a
  // count of 0 makes no call and returns an empty string.
  while (got < count) {
    ssize_t n = getrandom(out.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(std::string("the system's random generator failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

namespace {
// Lives on run_on_thread_with_stack's stack and stays valid only because that function joins the
// thread before returning.
struct ThreadStart {
  const char* name;
  std::function<void()> body;
};

// Thread attributes, destroyed on every path out.
class ThreadAttributes {
 public:
  // rc_ keeps the init result, so the destructor destroys only attributes that were initialised.
  ThreadAttributes() : rc_(pthread_attr_init(&attr_)) {}
  ~ThreadAttributes() {
    if (rc_ == 0) pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  int init_error() const { return rc_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_;
  int rc_;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Linux allows at most 15 characters plus the NUL; a longer name fails, the result is ignored
  // and the thread keeps its old name.
  pthread_setname_np(pthread_self(), start->name);
  start->body();
  return nullptr;
}
}  // namespace

std::optional<std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                    std::function<void()> body) {
  ThreadAttributes attr;
  if (int rc = attr.init_error(); rc != 0) return std::strerror(rc);
  if (int rc = pthread_attr_setstacksize(attr.get(), stack_size); rc != 0) return std::strerror(rc);
  ThreadStart start{name, std::move(body)};
  pthread_t thread;
  const int rc = pthread_create(&thread, attr.get(), &thread_main, &start);
  if (rc != 0) return std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
  pthread_join(thread, nullptr);
  return std::nullopt;
}

std::string current_thread_name() {
  // On Linux the first thread's id equals the process id.
  if (getpid() == gettid()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "<unnamed>";
  return name;
}

void fatal(const std::string& message, std::source_location where) {
  std::string file = where.file_name();
  // Shortens the build path, e.g. "/build/x/host/src/platform/a.cc" to "host/src/platform/a.cc"; a
  // path without "host/src/" stays whole.
  if (auto pos = file.rfind("host/src/"); pos != std::string::npos) file = file.substr(pos);
  std::fprintf(stderr, "fatal error in thread '%s' at %s:%u:\n%s\n", current_thread_name().c_str(),
               file.c_str(), where.line(), message.c_str());
  // abort runs no exit handlers, so the report is flushed first.
  std::fflush(stderr);
  std::abort();
}

std::string self_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when the link cannot be read.
  return ec ? std::string() : p.string();
}

// A pad of 0 keeps no spare memory at the top of the heap.
void return_free_memory() { malloc_trim(0); }

const char* os_name() { return "linux"; }

}  // namespace orvane::host::platform
