#include "app/run_host.h"

int main(int argc, char** argv) { return orvane::host::app::run_host(argc, argv); }
