// The test build: the same host with WebKit automation allowed, so a WebDriver
// session can drive its window.
#include "app/run_host.h"

int main(int argc, char** argv) {
  return orvane::host::app::run_host(argc, argv, {.automation = true});
}
