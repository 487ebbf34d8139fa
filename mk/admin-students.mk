# The students tab at school size: 50,000 generated students in a back end of
# its own; the list's latency, the rows on screen, a 5,000-line import.
BENCHES += bench-students
.PHONY: bench-students

bench-students: backend-bin
	node scripts/config.mjs ensure
	cd web && npx vitest run -c vitest.students-bench.config.ts --silent=false
