# Longer fuzzing runs of the local back end's query-string parser, HTTP layer
# and JSON bodies than the short ones in test-cpp: make fuzz [FUZZ_SECONDS=120].
.PHONY: fuzz
fuzz:
	local-backend/tests/fuzz/run.sh $(BUILD)/local-backend/tests/fuzz $${FUZZ_SECONDS:-120}s
