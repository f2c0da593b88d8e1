# The two commands: `make check` (everything CI runs) and `make demo`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: check deps native asan win32 demo clean

check: deps
	scripts/check.sh $(BUILD) $(JOBS)

deps:
	scripts/bootstrap.sh

native: deps
	scripts/check.sh $(BUILD) $(JOBS) native

asan: deps
	scripts/check.sh $(BUILD) $(JOBS) asan

win32: deps
	scripts/check.sh $(BUILD) $(JOBS) win32

clean:
	rm -rf $(BUILD)
