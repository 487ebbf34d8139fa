# The desktop host: the real window driven through WebDriver, and its benchmarks.
TEST_SUITES += test-desktop
BENCHES += bench-host
.PHONY: test-desktop bench-host

test-desktop:
	cd web && ORVANE_AUTOMATION_EXECUTABLE=$(abspath $(BUILD))/host/orvane-dezi-automation \
	  npx vitest run -c vitest.desktop.config.ts

bench-host:
	bash host/bench/run.sh $(BUILD)

TEST_SUITES += test-desktop-backend

# The real window against the local back end: a build of its own whose policy
# admits the test back end's fixed address.
.PHONY: test-desktop-backend
test-desktop-backend: web/node_modules/.package-lock.json
	bash scripts/build-desktop-e2e.sh
	cd web && npx vitest run -c vitest.desktop-backend.config.ts
