# The materials tab under load in Chromium against a local back end of its
# own: a 200 MiB video uploaded from the dialog, and a module of 300
# materials reordered.
BENCHES += bench-admin-materials
.PHONY: bench-admin-materials

bench-admin-materials: backend-bin web/node_modules/.package-lock.json
	node scripts/bench-admin-materials.mjs
