# Orvane Dezi: build, test and run everything from the repository's root.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all setup build web cpp test test-cpp test-web test-functions bench run clean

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
	$(MAKE) test-cpp test-web test-functions

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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

bench: build

run: setup build
	$(BUILD)/host/orvane-dezi

clean:
	rm -rf $(BUILD) web/dist
