# The local back end's REST engine: its tests (also part of test-cpp) and its
# benchmark.
BENCHES += bench-rest
.PHONY: test-rest bench-rest

test-rest: cpp
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L rest

bench-rest: cpp
	$(BUILD)/local-backend/tests/rest/rest_bench

