# Orvane Dezi: build, test and run everything from the repository's root.
# Each part adds its own test suites and benchmarks in mk/<part>.mk:
#   TEST_SUITES += test-<part>    BENCHES += bench-<part>
SHELL := /bin/bash
BUILD ?= build
# The scripts that start the local back end read it too.
export BUILD
JOBS ?= $(shell nproc)
# The automation build (orvane-dezi-automation) is what the desktop tests drive.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DORVANE_AUTOMATION=ON
TEST_SUITES :=
BENCHES :=

.PHONY: all setup build web cpp test bench run clean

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

# Every entry point sets the machine up first, so each works on a fresh one.
build: setup cpp

TEST_SUITES += test-cpp test-web
.PHONY: test-cpp test-web
test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-web:
	cd web && npx tsc --noEmit -p . && npx vitest run

include $(sort $(wildcard mk/*.mk))

test: build
	$(MAKE) $(TEST_SUITES)

bench: build
	$(MAKE) $(BENCHES)

run: build
	BUILD=$(BUILD) bash scripts/run.sh

clean:
	rm -rf $(BUILD) web/dist
