# The back end's definition: schema, access rules and procedures on a real PostgreSQL.
TEST_SUITES += test-db
.PHONY: test-db
test-db:
	bash supabase/tests/run.sh
