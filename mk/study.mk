# The study screens' benchmarks: the home's two searches over a generated
# catalogue of a whole school, and the screens and step marks in the real
# window against the local back end (the dedicated desktop build).
BENCHES += bench-study
.PHONY: bench-study

bench-study: backend-bin
	bash scripts/build-desktop-e2e.sh
	cd web && npx vitest run -c vitest.study-bench.config.ts
