# Orvane Dezi: build, test and run everything from the repository's root.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all setup build web cpp test test-cpp test-web test-integration test-browser bench bench-web run clean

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
	$(MAKE) test-cpp test-web

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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

bench: build
	$(MAKE) bench-web

bench-web: web
	node scripts/bench-web.mjs web/dist

run: setup build
	$(BUILD)/host/orvane-dezi

clean:
	rm -rf $(BUILD) web/dist
