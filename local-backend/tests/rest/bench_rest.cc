// Throughput of the REST engine itself (no HTTP): the home screen's modules read
// and one guide with its steps, at 1, 8 and 64 callers, with latency percentiles
// and the process's resident memory. Prints figures; never fails on speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "pg_harness.h"
#include "rest/rest.h"

using namespace orvane::local;
using Clock = std::chrono::steady_clock;

namespace {

long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void run(rest::Service& service, const char* label, const rest::Request& req,
         const rest::Caller& who, int callers, int total) {
  std::atomic<int> next{0}, failures{0};
  std::vector<std::vector<double>> lat(callers);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t) {
    threads.emplace_back([&, t] {
      while (next.fetch_add(1) < total) {
        auto t0 = Clock::now();
        auto r = service.handle(req, who);
        lat[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (r.status != 200) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all[static_cast<std::size_t>(p * (all.size() - 1))] / 1000.0; };
  std::printf(
      "%-16s callers=%-3d requests=%-6d %9.0f req/s  p50=%.2f ms  p99=%.2f ms  failures=%d  "
      "rss=%ld KiB\n",
      label, callers, total, total / secs, pct(0.50), pct(0.99), failures.load(), rss_kb());
}

}  // namespace

int main(int argc, char** argv) {
  int total = argc > 1 ? std::atoi(argv[1]) : 20000;
  // The back end's own definition and seed, read as the seed's demo student.
  auto& pg = testing::definition_cluster();
  db::Pool pool(pg.conninfo(), 16);
  rest::Service service(pool);
  rest::Caller who{
      "authenticated",
      R"({"sub":"f0000000-0000-4000-8000-000000000002","session_id":"f1000000-0000-4000-8000-000000000002","role":"authenticated","email":"aluno@example.com"})"};
  rest::Request setores{"GET",
                        "setores",
                        "select=id,slug,nome,descricao,icone,ordem,grupo,etiqueta,atalho,guias("
                        "count),materiais(count)"
                        "&guias.publicado=eq.true&materiais.publicado=eq.true&order=ordem.asc",
                        {},
                        ""};
  rest::Request one{
      "GET", "setores", "select=id,nome&id=eq.a0000000-0000-4000-8000-000000000001", {}, ""};
  rest::Request guia{
      "GET",
      "guias",
      "select=*,setores(nome),guia_passos(*)&id=eq.b0000000-0000-4000-8000-000000000001",
      {{"accept", "application/vnd.pgrst.object+json"}},
      ""};
  std::printf("rss at start: %ld KiB\n", rss_kb());
  // Warm up: the first request of each shape prepares its statement on each link.
  run(service, "warm-up", one, who, 16, 2000);
  run(service, "warm-up", setores, who, 16, 2000);
  run(service, "warm-up", guia, who, 16, 2000);
  for (int callers : {1, 8, 64}) {
    run(service, "single-row", one, who, callers, total);
    run(service, "setores+counts", setores, who, callers, total);
    run(service, "guide+steps", guia, who, callers, total);
  }
  // Memory over a long run of one shape.
  long before = rss_kb();
  run(service, "long single-row", one, who, 8, 100000);
  std::printf("rss before/after 100000 requests: %ld / %ld KiB\n", before, rss_kb());
  return 0;
}
