// Time from exec to the page's load event, for the host and for a bare
// WebKitGTK window, alternately, on a private X server.
//
//   orvane-load-bench <host probe> <bare window> [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Runs `program` with `env`; the nanoseconds from just before exec to the
// "loaded <ns>" line it prints, or -1.
long long time_to_load(const std::string& program, const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid;
  const long long start = now_ns();
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  long long loaded = 0;
  if (std::sscanf(text.c_str(), "loaded %lld", &loaded) != 1) return -1;
  return loaded - start;
}

struct Summary {
  double median, min;
};
Summary summarise(std::vector<long long> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2] / 1e6, v.front() / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: orvane-load-bench <host probe> <bare window> [rounds]\n");
    return 2;
  }
  const std::string host = argv[1], bare = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;

  // A private X server on a display it picks.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Close the read end first: it may itself be fd 3.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* xargv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                         "1600x1000x24", "-nolisten",  "tcp", nullptr};
  pid_t xvfb;
  if (posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(xargv), environ) != 0) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);

  char tmpl[] = "/tmp/orvane-load-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  std::filesystem::create_directories(home + "/run");
  std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
  const std::vector<std::string> env = {"DISPLAY=:" + display,
                                        "HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_RUNTIME_DIR=" + home + "/run",
                                        "PATH=/usr/bin:/bin"};

  std::vector<long long> host_times, bare_times;
  bool ok = true;
  for (int i = -2; i < rounds && ok; ++i) {  // two warm-up rounds
    const long long h = time_to_load(host, env);
    const long long b = time_to_load(bare, env);
    ok = h > 0 && b > 0;
    if (i >= 0) {
      host_times.push_back(h);
      bare_times.push_back(b);
    }
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(home);
  if (!ok || host_times.empty()) {
    std::fprintf(stderr, "a program did not report its page load\n");
    return 1;
  }
  const Summary h = summarise(host_times), b = summarise(bare_times);
  std::printf("exec to page load, host              median %7.1f ms  min %7.1f ms  (%d runs)\n",
              h.median, h.min, rounds);
  std::printf("exec to page load, bare WebKitGTK    median %7.1f ms  min %7.1f ms  (%d runs)\n",
              b.median, b.min, rounds);
  std::printf("host minus bare (medians)            %+7.1f ms\n", h.median - b.median);
  return 0;
}
