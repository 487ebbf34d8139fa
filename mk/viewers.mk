# The material viewers: figures of the PDF reader in the real window against
# the local back end (opening, drawing, a zoom step, memory over a long map).
BENCHES += bench-viewers
.PHONY: bench-viewers

bench-viewers: web/node_modules/.package-lock.json
	bash scripts/build-desktop-e2e.sh
	cd web && npx vitest run -c vitest.viewers-bench.config.ts
