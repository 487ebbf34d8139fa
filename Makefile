# Orvane Dezi: build, test and run everything from the repository's root.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
# The automation build (orvane-dezi-automation) is what the desktop tests drive.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DORVANE_AUTOMATION=ON

.PHONY: all setup build web cpp test test-cpp test-web test-desktop test-desktop-backend test-integration test-browser bench bench-host bench-web run clean

all: build

setup:
	bash scripts/setup.sh

web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --no-audit --no-fund

web: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cd web && npx vite build --logLevel warn

cpp: web
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: cpp

test: build
	$(MAKE) test-cpp test-web test-desktop

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-desktop:
	cd web && ORVANE_AUTOMATION_EXECUTABLE=$(abspath $(BUILD))/host/orvane-dezi-automation \
	  npx vitest run -c vitest.desktop.config.ts

test-web:
	cd web && npx tsc --noEmit -p . && npx vitest run --passWithNoTests

# The access operations against the local back end (web/e2e/frame).
test-integration: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cd web && npx vitest run -c vitest.integration.config.ts

# The built front end in headless Chromium (web/e2e/browser).
test-browser: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cd web && npx vitest run -c vitest.browser.config.ts

# Desktop tests against the local back end, on their own build (not yet in `test`:
# they need web/e2e/support/backend.ts from the local back end).
test-desktop-backend: web/node_modules/.package-lock.json
	bash scripts/build-desktop-e2e.sh
	cd web && npx vitest run -c vitest.desktop-backend.config.ts

bench: build
	$(MAKE) bench-host bench-web

bench-web: web
	node scripts/bench-web.mjs web/dist

bench-host:
	bash host/bench/run.sh $(BUILD)

# The web view keeps its data (the saved sign-in among it) under .local/.
run: setup build
	XDG_DATA_HOME=$(CURDIR)/.local/data XDG_CACHE_HOME=$(CURDIR)/.local/cache $(BUILD)/host/orvane-dezi

clean:
	rm -rf $(BUILD) web/dist
