# C++ layout, held by .clang-format: `make format` rewrites the files,
# `make test-format` (part of `make test`) fails on any file that differs.
# FORMAT_DIRS lists the folders whose code is formatted: all the C++ there is.
FORMAT_DIRS := host local-backend
TEST_SUITES += test-format
.PHONY: format test-format

# Tracked and new files alike, without what .gitignore leaves out.
FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard -- \
  $(foreach d,$(FORMAT_DIRS),'$(d)/*.cc' '$(d)/*.h'))

format:
	clang-format -i $(FORMAT_FILES)

test-format:
	clang-format --dry-run --Werror $(FORMAT_FILES)
