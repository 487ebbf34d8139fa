# The local back end: its executable, `make backend` in the foreground, the
# integration tests over HTTP with the front end's client, and its benchmark
# (COMPARE_TREES="<checkout> …" also reads one row beside those checkouts'
# back ends, interleaved).
TEST_SUITES += test-backend
BENCHES += bench-backend
.PHONY: backend-bin backend test-backend bench-backend

backend-bin: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target orvane-local-backend

# Database, functions runner and server, with the data in .local/backend and
# the base address http://127.0.0.1:54321.
backend: backend-bin
	node scripts/backend.mjs --data .local/backend --port 54321

test-backend: backend-bin
	cd web && npx vitest run -c vitest.backend.config.ts

bench-backend: backend-bin
	node local-backend/bench/run.mjs
	node local-backend/bench/heavy.mjs
	node local-backend/bench/crowd.mjs
	node local-backend/bench/bounds.mjs
	node local-backend/bench/slow-bodies.mjs
	$(if $(COMPARE_TREES),node local-backend/bench/compare.mjs $(COMPARE_TREES))
