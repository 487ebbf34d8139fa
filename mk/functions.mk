# Server functions (Deno) and their local runner.
DENO := web/node_modules/.bin/deno
DENO_ENV := DENO_DIR=$(CURDIR)/.local/deno DENO_NO_UPDATE_CHECK=1
DENO_CONFIG := --config local-backend/functions-runner/deno.json

TEST_SUITES += test-functions
.PHONY: test-functions
test-functions: web/node_modules/.package-lock.json
	$(DENO_ENV) $(DENO) lint --quiet $(DENO_CONFIG) supabase/functions local-backend/functions-runner
	$(DENO_ENV) $(DENO) check --quiet $(DENO_CONFIG) supabase/functions/*/index.ts
	$(DENO_ENV) $(DENO) test --quiet $(DENO_CONFIG) --allow-all \
	  supabase/functions local-backend/functions-runner
