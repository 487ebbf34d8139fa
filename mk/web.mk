# The front end beyond its unit tests: access operations against the real local
# back end, and the built page in headless Chromium.
TEST_SUITES += test-integration test-browser
BENCHES += bench-web
.PHONY: test-integration test-browser bench-web

test-integration: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cd web && npx vitest run -c vitest.integration.config.ts

test-browser: web/node_modules/.package-lock.json
	node scripts/config.mjs ensure
	cd web && npx vitest run -c vitest.browser.config.ts

bench-web: web
	node scripts/bench-web.mjs web/dist

# The front end's folders kept apart (also checked by the unit tests).
.PHONY: lint-web
lint-web: web/node_modules/.package-lock.json
	node scripts/lint-web.mjs

# ESLint over the front end (web/eslint.config.js), after the folder check.
TEST_SUITES += test-lint
.PHONY: test-lint
test-lint: lint-web
	cd web && npm run --silent lint
