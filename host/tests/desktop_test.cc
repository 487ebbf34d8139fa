// Starts the real executable on a private X server and looks at its window.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts argv[0], found through posix_spawnp's PATH search, with exactly the environment given;
// nothing of the test's own environment is passed on. Returns the child's pid, or -1 if
// posix_spawnp fails.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions = nullptr) {
  // Both arrays end in nullptr, as exec expects; the const_cast only fits posix_spawnp's char*
  // arrays, which it does not modify.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, a.data(), e.data()) != 0) return -1;
  return pid;
}

// Needed because waitpid reports a child only once: after a test has reaped an app, TearDown's
// later wait_for must still find its status here.
std::map<pid_t, int> reaped;  // exit statuses of children already waited for

// Waits for `pid` up to `limit`; the exit status, or -1 on time-out.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    // Checked first, so a child reaped earlier still reports its status; the continue after
    // reaping comes back here to return it.
    if (auto it = reaped.find(pid); it != reaped.end()) return it->second;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Exit code as given, or 128 plus the signal number for a child killed by a signal, as
      // shells report it: SIGKILL (9) reads as 137, so any death by signal is nonzero.
      reaped[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      continue;
    }
    // With a limit of 0ms this is one non-blocking check, which TearDown uses to ask whether an
    // app is still running.
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

// An X server of its own on a display it picks itself, and a scratch home.
class Desktop : public ::testing::Test {
 protected:
  // Makes a scratch home, starts Xvfb, learns which display it chose, and connects to it;
  // start_app and every X query depend on display_name_ and display_ set here.
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so afterwards tmpl holds the real directory name.
    char tmpl[] = "/tmp/orvane-desktop-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home_ = tmpl;
    std::filesystem::create_directories(home_ / "run");
    // The XDG base directory rules want the runtime directory usable only by its owner, hence
    // 0700.
    chmod((home_ / "run").c_str(), 0700);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // With -displayfd 3, Xvfb writes the display number it chose to fd 3 as a line; the pipe's
    // write end becomes fd 3 in the child and the read end is closed there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Xvfb's stderr is discarded.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                  {"PATH=/usr/bin:/bin"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that, if Xvfb dies before writing, read sees end-of-file
    // instead of blocking forever.
    close(fds[1]);
    ASSERT_GT(xvfb_, 0) << "Xvfb could not be started";
    // Read byte by byte until a newline or EOF; for example "1\n" gives the display ":1".
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    display_name_ = ":" + number;
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_TRUE(display_);
    // Windows come and go while we list them (the web view makes short-lived
    // ones); Xlib's default handler would end the whole test on such a miss.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  // Order: apps first, then the display connection, then Xvfb, then the scratch home. An app still
  // running (wait_for with 0ms gives -1) is killed outright; Xvfb gets SIGTERM and 5 s before
  // SIGKILL.
  void TearDown() override {
    for (pid_t pid : apps_) {
      if (wait_for(pid, 0ms) < 0) {
        kill(pid, SIGKILL);
        wait_for(pid, 5s);
      }
    }
    if (display_) XCloseDisplay(display_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      if (wait_for(xvfb_, 5s) < 0) {
        kill(xvfb_, SIGKILL);
        wait_for(xvfb_, 5s);
      }
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(home_, ec);
  }

  // HOME and every XDG directory point inside the scratch home, so each run starts with empty
  // settings and caches; the pid is kept for TearDown.
  pid_t start_app() {
    const std::string h = home_.string();
    pid_t pid = spawn({ORVANE_EXECUTABLE},
                      {"DISPLAY=" + display_name_, "HOME=" + h, "XDG_DATA_HOME=" + h + "/data",
                       "XDG_CACHE_HOME=" + h + "/cache", "XDG_CONFIG_HOME=" + h + "/config",
                       "XDG_RUNTIME_DIR=" + h + "/run", "PATH=/usr/bin:/bin"});
    apps_.push_back(pid);
    return pid;
  }

  // Top-level windows titled "Orvane Dezi", by the process that owns them.
  std::map<pid_t, Window> app_windows() {
    // Only direct children of the root are listed; with no window manager started on this Xvfb,
    // those are the top-level windows.
    std::map<pid_t, Window> out;
    Window root_ret, parent;
    Window* children = nullptr;
    // count starts at 0, so a failed query lists nothing.
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent, &children, &count);
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      XWindowAttributes attrs;
      // A window that vanished after XQueryTree makes this call fail, which SetUp's silent error
      // handler lets pass; unmapped windows are skipped too.
      if (!XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) {
        continue;
      }
      if (XFetchName(display_, children[i], &name) && name && std::string(name) == "Orvane Dezi") {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // Reads one 32-bit item of _NET_WM_PID. Xlib returns format-32 data as an array of long,
        // hence the unsigned long read; only a window whose property came back with data is
        // counted.
        if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
          // Keyed by pid, so two windows of one process leave only the later one in the map.
          out[static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data))] = children[i];
          XFree(data);
        }
      }
      // The title is freed whether or not it matched.
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return out;
  }

  // Polls every 50 ms for up to 30 s; 0 means no window appeared, which the tests check for.
  Window wait_for_window(pid_t pid) {
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end) {
      auto windows = app_windows();
      if (auto it = windows.find(pid); it != windows.end()) return it->second;
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }

  // Whether the window shows a drawn page: a dark background with lighter
  // marks on it (the word mark and "Abrindo…"), not one flat colour.
  bool page_drawn(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    // Captures the whole window; below, every second pixel of every second row is counted, a
    // quarter of all pixels.
    XImage* img = XGetImage(display_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    std::map<unsigned long, long> counts;
    for (int y = 0; y < a.height; y += 2) {
      for (int x = 0; x < a.width; x += 2) ++counts[XGetPixel(img, x, y)];
    }
    XDestroyImage(img);
    unsigned long background = 0;
    long best = 0, bright = 0;
    for (const auto& [pixel, n] : counts) {
      // The most frequent pixel value is taken to be the background.
      if (n > best) best = n, background = pixel;
      // Luma is the plain sum of the three 8-bit channels of a 24-bit pixel, 0 to 765; above 480
      // (an average of 160 per channel) counts as bright, so pure white at 765 does.
      const int luma = int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF);
      if (luma > 3 * 160) bright += n;
    }
    const int bg_luma =
        int((background >> 16) & 0xFF) + int((background >> 8) & 0xFF) + int(background & 0xFF);
    // Drawn means more than two distinct values, a background summing below 192, and over 50
    // bright samples; a flat black window has one value and fails.
    return counts.size() > 2 && bg_luma < 3 * 64 && bright > 50;
  }

  // Sends WM_DELETE_WINDOW straight to the window, the request a window manager sends when the
  // user closes one.
  void close_window(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &ev);
    // Flushed at once; otherwise the event could sit in Xlib's output buffer while the test waits
    // for the app to exit.
    XFlush(display_);
  }

  std::filesystem::path home_;
  pid_t xvfb_ = -1;
  std::string display_name_;
  Display* display_ = nullptr;
  std::vector<pid_t> apps_;
};

TEST_F(Desktop, TheWindowShowsThePageAndClosesWithStatusZero) {
  const pid_t app = start_app();
  const Window w = wait_for_window(app);
  ASSERT_NE(w, 0u) << "no window titled \"Orvane Dezi\"";

  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  EXPECT_EQ(a.width, 1240);
  EXPECT_EQ(a.height, 820);
  // (1600 - 1240) / 2 = 180 and (1000 - 820) / 2 = 90 on the 1600x1000 Xvfb screen.
  EXPECT_EQ(a.x, (1600 - 1240) / 2);  // centred
  EXPECT_EQ(a.y, (1000 - 820) / 2);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display_, w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 380);
  EXPECT_EQ(hints.min_height, 600);
  // No PMaxSize means the window may grow without bound.
  EXPECT_FALSE(hints.flags & PMaxSize);

  // The window carries the application's icon at the standard size.
  {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // _NET_WM_ICON begins with width and height before the pixels, so reading just two longs gives
    // the first icon's size.
    ASSERT_EQ(XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_ICON", False), 0, 2,
                                 False, XA_CARDINAL, &type, &format, &items, &after, &data),
              Success);
    ASSERT_TRUE(data);
    ASSERT_EQ(items, 2u);
    const auto* size = reinterpret_cast<unsigned long*>(data);
    EXPECT_EQ(size[0], 48u);
    EXPECT_EQ(size[1], 48u);
    XFree(data);
  }

  bool drawn = false;
  // Polls up to 30 s, since the page may draw some time after the window appears.
  for (auto end = Clock::now() + 30s; !drawn && Clock::now() < end;) {
    drawn = page_drawn(w);
    if (!drawn) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(drawn) << "the window stayed blank";

  close_window(w);
  // After the close request the app must end by itself with status 0 within 20 s.
  EXPECT_EQ(wait_for(app, 20s), 0);
}

// Both copies share one scratch home and one set of XDG directories.
TEST_F(Desktop, ASecondCopyOpensItsOwnWindow) {
  const pid_t first = start_app();
  ASSERT_NE(wait_for_window(first), 0u);
  const pid_t second = start_app();
  const Window w2 = wait_for_window(second);
  ASSERT_NE(w2, 0u);
  // Two entries means two windows from different pids, since app_windows keys by pid.
  EXPECT_EQ(app_windows().size(), 2u);
  close_window(w2);
  EXPECT_EQ(wait_for(second, 20s), 0);
  // The first copy's window must still be listed after the second has exited.
  EXPECT_EQ(app_windows().count(first), 1u);  // the first copy keeps running
  close_window(app_windows()[first]);
  EXPECT_EQ(wait_for(first, 20s), 0);
}

}  // namespace
