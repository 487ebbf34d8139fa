# Releases: `make release` builds a signed Linux setup of the configured
# version (`make release VERSION=1.2.3` another) into build-release/, ready to
# publish in the updates tab.
.PHONY: release
release: setup
	VERSION="$(VERSION)" JOBS=$(JOBS) bash scripts/release.sh

TEST_SUITES += test-release
.PHONY: test-release
test-release: web/node_modules/.package-lock.json
	cd web && npx vitest run -c vitest.release.config.ts

BENCHES += bench-release
.PHONY: bench-release
bench-release: web/node_modules/.package-lock.json
	bash scripts/build-desktop-e2e.sh
	cd web && npx vitest run -c vitest.release-bench.config.ts --reporter=dot
