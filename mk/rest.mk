# The local back end's REST engine: its tests (also part of test-cpp), its
# benchmark and a longer fuzzing run of the query-string parser.
BENCHES += bench-rest
.PHONY: test-rest bench-rest fuzz-rest

test-rest: cpp
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L rest

bench-rest: cpp
	$(BUILD)/local-backend/tests/rest/rest_bench

fuzz-rest:
	local-backend/tests/rest/fuzz/run.sh $(BUILD)/local-backend/tests/rest/fuzz $${FUZZ_SECONDS:-120}
