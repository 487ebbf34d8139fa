# Orvane Dezi: build, test and run everything from the repository's root.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all setup build web cpp test test-cpp test-web test-functions test-db bench run clean \
  test-rest bench-rest fuzz-rest backend backend-bin test-backend bench-backend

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
	$(MAKE) test-cpp test-web test-functions test-db test-backend

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-db:
	bash supabase/tests/run.sh

test-web:
	cd web && npx tsc --noEmit -p . && npx vitest run --passWithNoTests

# The server functions and their local runner (Deno from web/'s npm packages;
# its downloads are cached in .local/deno).
DENO := web/node_modules/.bin/deno
DENO_ENV := DENO_DIR=$(CURDIR)/.local/deno DENO_NO_UPDATE_CHECK=1
DENO_CONFIG := --config local-backend/functions-runner/deno.json

test-functions: web/node_modules/.package-lock.json
	$(DENO_ENV) $(DENO) lint --quiet $(DENO_CONFIG) supabase/functions local-backend/functions-runner
	$(DENO_ENV) $(DENO) check --quiet $(DENO_CONFIG) supabase/functions/*/index.ts
	$(DENO_ENV) $(DENO) test --quiet $(DENO_CONFIG) --allow-all \
	  supabase/functions local-backend/functions-runner

bench: build bench-rest
	$(MAKE) bench-backend

# The local back end (database, functions runner, server) in the foreground,
# with its data in .local/backend and the base address http://127.0.0.1:54321.
backend-bin: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target orvane-local-backend

backend: backend-bin
	node scripts/backend.mjs --data .local/backend --port 54321

# The whole local back end over HTTP with the front end's client.
test-backend: backend-bin
	cd web && npx vitest run -c vitest.backend.config.ts

bench-backend: backend-bin
	node local-backend/bench/run.mjs

run: setup build
	node scripts/backend.mjs --data .local/backend --port 54321 --run $(BUILD)/host/orvane-dezi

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
