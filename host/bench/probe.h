// What the start-up probes share: the page script that reports the first
// screen drawn, and the clock they report with.
#pragma once

#include <time.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace orvane::host::bench {

// The name of the message handler the script reports to.
inline constexpr const char* kProbeHandler = "orvaneProbe";

// Reports once an element matching `selector` is on the page and a frame that
// shows it has been painted: the second animation frame after it appeared
// only starts once the first one was drawn. The report is a JSON object of
// page times in milliseconds after the navigation began: "opening" (the
// opening screen appeared), "screen" (the wanted one appeared), "drawn", the
// navigation's "domContentLoaded" and "load", and the web view's own first
// contentful "paint".
inline std::string first_screen_script(const std::string& selector) {
  return "(() => {\n"
         "  const wanted = " +
         nlohmann::json(selector).dump() +
         ";\n"
         "  const marks = {};\n"
         "  const report = () => {\n"
         "    marks.drawn = performance.now();\n"
         "    const nav = performance.getEntriesByType('navigation')[0];\n"
         "    if (nav) { marks.domContentLoaded = nav.domContentLoadedEventStart;\n"
         "               marks.load = nav.loadEventStart; }\n"
         "    const paint = performance.getEntriesByName('first-contentful-paint')[0];\n"
         "    if (paint) marks.paint = paint.startTime;\n"
         "    window.webkit.messageHandlers." +
         std::string(kProbeHandler) +
         ".postMessage(JSON.stringify(marks));\n"
         "  };\n"
         "  const look = () => {\n"
         "    if (marks.opening === undefined && document.querySelector('.abertura'))\n"
         "      marks.opening = performance.now();\n"
         "    if (marks.screen !== undefined || !document.querySelector(wanted)) return;\n"
         "    marks.screen = performance.now();\n"
         "    requestAnimationFrame(() => requestAnimationFrame(report));\n"
         "  };\n"
         "  new MutationObserver(look).observe(document, { childList: true, subtree: true });\n"
         "})();\n";
}

// Stores `session` (the text the page's back-end client keeps) as the saved
// sign-in before the page's own scripts run.
inline std::string store_session_script(const std::string& session) {
  return "localStorage.setItem('orvane.sessao', " + nlohmann::json(session).dump() + ");\n";
}

// Prints "<what> <monotonic nanoseconds>[ <detail>]" on its own line, at once.
inline void print_clock(const char* what, const std::string& detail = "") {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::printf("%s %lld%s%s\n", what, ts.tv_sec * 1000000000LL + ts.tv_nsec,
              detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stdout);
}

}  // namespace orvane::host::bench
