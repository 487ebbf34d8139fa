# Orvane Dezi: build, test and run everything from the repository's root.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all setup build web cpp test test-cpp test-web test-db bench run clean test-rest bench-rest fuzz-rest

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
	$(MAKE) test-cpp test-web test-db

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-db:
	bash supabase/tests/run.sh

test-web:
	cd web && npx tsc --noEmit -p . && npx vitest run --passWithNoTests

bench: build bench-rest

run: setup build
	$(BUILD)/host/orvane-dezi

clean:
	rm -rf $(BUILD) web/dist

# The local back end's REST engine: its tests (also part of test-cpp), its
# benchmark and a longer fuzzing run of the query-string parser.
test-rest: cpp
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L rest

bench-rest: cpp
	$(BUILD)/local-backend/tests/rest/rest_bench

fuzz-rest:
	local-backend/tests/rest/fuzz/run.sh $(BUILD)/local-backend/tests/rest/fuzz $${FUZZ_SECONDS:-120}
