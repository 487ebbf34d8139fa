// Start-up as a person meets it: time from exec to the page's load event and
// to the first screen drawn, for the host and for a bare WebKitGTK window
// drawing a static page, with a data folder kept from earlier runs and with a
// new one (the first start on a machine), on a private X server. With a
// stored sign-in (ORVANE_BENCH_SESSION, from with-session.mjs) it also times
// the home screen of a signed-in start.
//
//   orvane-load-bench --host PROBE --bare WINDOW [--signed-in PROBE] [--rounds N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A file descriptor, closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Spawn file actions, destroyed once.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

struct Times {
  long long loaded = -1, drawn = -1;    // nanoseconds after exec; -1 when not reported
  std::map<std::string, double> marks;  // the page's own times, ms after its navigation began
};

// Runs `program` with `args` and `env` and reads its "loaded <ns>" and
// "drawn <ns>" lines; a program that draws nothing within 30 s is stopped.
Times run_once(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return {};
  Fd read_end(out[0]), write_end(out[1]);
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  posix_spawn_file_actions_addclose(actions.get(), read_end.get());
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> command = {program};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv = c_strings(command), envp = c_strings(env);
  pid_t pid;
  const long long start = now_ns();
  if (posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data()) != 0) {
    return {};
  }
  write_end.reset();
  std::string text;
  const long long deadline = start + 30'000'000'000LL;
  for (;;) {
    pollfd p{read_end.get(), POLLIN, 0};
    const long long left_ms = (deadline - now_ns()) / 1'000'000;
    if (left_ms <= 0 || poll(&p, 1, static_cast<int>(left_ms)) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buf[256];
    const ssize_t n = read(read_end.get(), buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  waitpid(pid, nullptr, 0);
  Times t;
  long long at = 0;
  if (const char* l = std::strstr(text.c_str(), "loaded ");
      l && std::sscanf(l, "loaded %lld", &at) == 1) {
    t.loaded = at - start;
  }
  if (const char* d = std::strstr(text.c_str(), "drawn ");
      d && std::sscanf(d, "drawn %lld", &at) == 1) {
    t.drawn = at - start;
    const char* json = std::strchr(d + 6, ' ');
    const char* end = std::strchr(d, '\n');
    if (json && end && json < end) {
      auto marks = nlohmann::json::parse(std::string(json + 1, end), nullptr, false);
      if (marks.is_object()) {
        for (const auto& [name, value] : marks.items()) {
          if (value.is_number()) t.marks[name] = value.get<double>();
        }
      }
    }
  }
  return t;
}

// Given with --env NAME=VALUE: added to every run's environment, to compare
// the web view's settings.
std::vector<std::string> extra_env;

// A home folder of its own: the XDG folders the web view keeps its data in.
class Home {
 public:
  explicit Home(const fs::path& base) {
    std::string pattern = (base / "home-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    fs::create_directories(path_ / "run");
    fs::permissions(path_ / "run", fs::perms::owner_all);
  }
  ~Home() {
    // The web view's helper processes may still be writing for a moment.
    for (int i = 0; i < 20; ++i) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  std::vector<std::string> env(const std::string& display,
                               std::vector<std::string> more = {}) const {
    const std::string h = path_.string();
    std::vector<std::string> e = {"DISPLAY=:" + display,
                                  "HOME=" + h,
                                  "XDG_DATA_HOME=" + h + "/data",
                                  "XDG_CACHE_HOME=" + h + "/cache",
                                  "XDG_CONFIG_HOME=" + h + "/config",
                                  "XDG_RUNTIME_DIR=" + h + "/run",
                                  "PATH=/usr/bin:/bin"};
    e.insert(e.end(), more.begin(), more.end());
    e.insert(e.end(), extra_env.begin(), extra_env.end());
    return e;
  }

 private:
  fs::path path_;
};

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    Fd read_end(fds[0]), write_end(fds[1]);
    SpawnActions actions;
    // Close the read end first: it may itself be fd 3.
    posix_spawn_file_actions_addclose(actions.get(), read_end.get());
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 3);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv =
        c_strings({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    if (posix_spawnp(&pid_, "Xvfb", actions.get(), nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    write_end.reset();
    char c;
    while (read(read_end.get(), &c, 1) == 1 && c != '\n') display_ += c;
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Where a start's time went, in ms after exec: the page's marks moved onto
// the exec clock through the moment both saw the screen drawn.
constexpr const char* kSteps[] = {
    "navigation", "domContentLoaded", "opening", "load", "screen", "paint", "drawn"};
constexpr const char* kStepLabels[] = {"nav start", "DOM ready", "opening", "load",
                                       "screen",    "1st paint", "drawn"};

struct Figures {
  std::vector<long long> loaded, drawn;
  std::map<std::string, std::vector<long long>> steps;
  bool failed = false;
  void add(const Times& t) {
    if (t.drawn < 0 || t.loaded < 0) failed = true;
    loaded.push_back(t.loaded);
    drawn.push_back(t.drawn);
    auto page_drawn = t.marks.find("drawn");
    if (t.drawn < 0 || page_drawn == t.marks.end()) return;
    const double navigation = t.drawn / 1e6 - page_drawn->second;
    for (const char* step : kSteps) {
      auto m = t.marks.find(step);
      const double at = std::string(step) == "navigation" ? navigation
                        : m != t.marks.end()              ? navigation + m->second
                                                          : -1;
      if (at >= 0) steps[step].push_back(static_cast<long long>(at * 1e6));
    }
  }
};

long long median(std::vector<long long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string summary(const std::vector<long long>& v) {
  if (v.empty()) return "-";
  char out[64];
  std::snprintf(out, sizeof out, "%6.0f ms (min %4.0f)", median(v) / 1e6,
                *std::min_element(v.begin(), v.end()) / 1e6);
  return out;
}

void print_steps(const char* name, const Figures& f) {
  std::printf("  %-38.38s", name);
  for (const char* step : kSteps) {
    auto it = f.steps.find(step);
    if (it == f.steps.end()) {
      std::printf(" %9s", "-");
    } else {
      std::printf(" %9.0f", median(it->second) / 1e6);
    }
  }
  std::printf("\n");
}

std::optional<std::string> option(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const auto host = option(argc, argv, "--host"), bare = option(argc, argv, "--bare");
  const auto signed_in = option(argc, argv, "--signed-in");
  const int rounds = std::atoi(option(argc, argv, "--rounds").value_or("15").c_str());
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--env") == 0) extra_env.push_back(argv[i + 1]);
  }
  if (!host || !bare || rounds < 1) {
    std::fprintf(stderr,
                 "usage: orvane-load-bench --host PROBE --bare WINDOW [--signed-in PROBE] "
                 "[--rounds N]\n");
    return 2;
  }
  const char* session_env = std::getenv("ORVANE_BENCH_SESSION");
  const std::string session = session_env ? session_env : "";
  if (signed_in && session.empty()) {
    std::fprintf(stderr, "--signed-in needs a stored sign-in in ORVANE_BENCH_SESSION\n");
    return 2;
  }

  Xvfb x;
  if (x.display().empty()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  char tmpl[] = "/tmp/orvane-load-bench-XXXXXX";
  const fs::path base = mkdtemp(tmpl);
  {
    const Home kept(base);
    std::optional<Home> signed_home;
    const std::string sign_in = "ORVANE_PROBE_SCREEN=.login";
    const std::string home_screen = "ORVANE_PROBE_SCREEN=.pagina-inicio";
    // The home screen once its module list has arrived (no loading state left).
    const std::string home_modules = "ORVANE_PROBE_SCREEN=.pagina-inicio:not(:has(.estado))";
    if (signed_in) {
      signed_home.emplace(base);
      // The first run stores the sign-in; the web view keeps it from then on.
      const Times seeded = run_once(
          *signed_in, {},
          signed_home->env(x.display(), {home_screen, "ORVANE_PROBE_SEED_SESSION=" + session}));
      if (seeded.drawn < 0) {
        std::fprintf(stderr, "the signed-in start did not reach the home screen\n");
        return 1;
      }
    }
    // Each round runs every case once, so a busy moment of the machine
    // weighs on all of them alike.
    struct Case {
      const char* name;
      std::string program;
      std::vector<std::string> args, env;
      bool new_folder = false;
      bool stored_sign_in = false;  // runs in the folder that keeps the sign-in
    };
    std::vector<Case> cases = {
        {"bare WebKitGTK window, static page", *bare, {}, {}},
        {"bare window painting on the CPU", *bare, {"--cpu"}, {}},
        {"host, sign-in screen (signed out)", *host, {}, {sign_in}},
    };
    std::vector<Case> with_new = cases;
    for (Case& c : with_new) c.new_folder = true;
    cases.insert(cases.end(), with_new.begin(), with_new.end());
    if (signed_in) {
      cases.push_back(
          {"host, home screen (stored sign-in)", *signed_in, {}, {home_screen}, false, true});
      cases.push_back(
          {"host, home screen with its modules", *signed_in, {}, {home_modules}, false, true});
    }

    std::vector<Figures> figures(cases.size());
    for (int i = -2; i < rounds; ++i) {  // two warm-up rounds, which also fill the kept folders
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        Times t;
        if (c.new_folder) {
          const Home fresh(base);
          t = run_once(c.program, c.args, fresh.env(x.display(), c.env));
        } else {
          const Home& home = c.stored_sign_in ? *signed_home : kept;
          t = run_once(c.program, c.args, home.env(x.display(), c.env));
        }
        if (i >= 0) figures[k].add(t);
      }
    }
    bool failed = false;
    for (const Figures& f : figures) failed = failed || f.failed;
    std::printf("exec to first screen drawn, median of %d runs (min)\n", rounds);
    std::printf("  %-38s %-22s %s\n", "", "data folder kept", "new data folder");
    const std::size_t per_folder = with_new.size();
    for (std::size_t k = 0; k < per_folder; ++k) {
      std::printf("  %-38s %-22s %s\n", cases[k].name, summary(figures[k].drawn).c_str(),
                  summary(figures[k + per_folder].drawn).c_str());
    }
    for (std::size_t k = 2 * per_folder; k < cases.size(); ++k) {
      std::printf("  %-38s %-22s %s\n", cases[k].name, summary(figures[k].drawn).c_str(), "-");
    }
    std::printf("where the time goes, median ms after exec\n  %-38s", "");
    for (const char* label : kStepLabels) std::printf(" %9s", label);
    std::printf("\n");
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const std::string name =
          std::string(cases[k].name) + (cases[k].new_folder ? ", new folder" : "");
      print_steps(name.c_str(), figures[k]);
    }
    if (failed) std::fprintf(stderr, "some runs reported no load or no first screen\n");
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
