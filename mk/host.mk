# The desktop host: the real window driven through WebDriver, and its benchmarks.
TEST_SUITES += test-desktop
BENCHES += bench-host
.PHONY: test-desktop bench-host

test-desktop:
	cd web && ORVANE_AUTOMATION_EXECUTABLE=$(abspath $(BUILD))/host/orvane-dezi-automation \
	  npx vitest run -c vitest.desktop.config.ts

bench-host:
	bash host/bench/run.sh $(BUILD)
