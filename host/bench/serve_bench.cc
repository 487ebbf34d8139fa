// Times one answer of the serving (lookup, decompression, headers) for the
// largest embedded file and for the page, and brotli's own decoding of the
// largest file as the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/serve.h"
#include "config/host_context.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::host::assets::AssetTable;

struct Stats {
  double min_ms, median_ms, mean_ms;
};

// Runs f three times untimed, then times each of `rounds` calls alone on the steady clock. After
// sorting, min is the first value and the median is the one at size/2: with 200 rounds, the 101st
// smallest. The mean is the sum divided by the count.
template <class F>
Stats measure(int rounds, F&& f) {
  for (int i = 0; i < 3; ++i) f();  // warm caches and the allocator
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  return {ms.front(), ms[ms.size() / 2], sum / ms.size()};
}

void print(const char* what, const std::string& detail, Stats s) {
  std::printf("%-34s %-44s median %7.3f ms  min %7.3f ms  mean %7.3f ms\n", what, detail.c_str(),
              s.median_ms, s.min_ms, s.mean_ms);
}

}  // namespace

int main() {
  const AssetTable& table = orvane::host::assets::embedded_assets();
  const std::string policy = orvane::host::config::content_security_policy(
      orvane::host::config::built_in_backend().base_url);
  // Keeps the file with the largest plain size; on a tie, the first one found stays.
  const orvane::host::assets::StoredFile* largest = nullptr;
  for (const auto& f : table.files()) {
    if (!largest || f.plain_size > largest->plain_size) largest = &f;
  }
  const std::string origin = orvane::host::config::kAppOrigin;
  const int rounds = 200;
  // Each result's size is added into a volatile, so the calls cannot be dropped as unused.
  volatile std::size_t sink = 0;

  const std::string big = origin + std::string(largest->path);
  char detail[128];
  std::snprintf(detail, sizeof detail, "%s (%zu bytes)", std::string(largest->path).c_str(),
                largest->plain_size);
  print("serve largest file", detail, measure(rounds, [&] {
          sink = sink + orvane::host::assets::serve(table, origin, policy, big).body.size();
        }));
  // Only decompression of the same stored bytes, so the difference from the line above is the
  // serving's own lookup and headers.
  print("brotli decode only (floor)", detail, measure(rounds, [&] {
          sink =
              sink +
              orvane::host::assets::brotli_decompress(largest->stored, largest->plain_size)->size();
        }));
  // The page gets ten times the rounds, 2000.
  print(
      "serve /index.html", "with the policy header", measure(rounds * 10, [&] {
        sink =
            sink +
            orvane::host::assets::serve(table, origin, policy, origin + "/index.html").body.size();
      }));
  std::size_t stored = 0, plain = 0;
  // The comma operator adds to both totals in one statement.
  for (const auto& f : table.files()) stored += f.stored.size(), plain += f.plain_size;
  std::printf("embedded files: %zu, %zu bytes stored, %zu bytes plain\n", table.files().size(),
              stored, plain);
  return 0;
}
