# The two commands: `make check` (everything CI runs) and `make demo`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: check deps native asan tsan win32 win64 demo bench fuzz coverage endurance clean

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

win64: deps
	scripts/check.sh $(BUILD) $(JOBS) win64

tsan: deps
	scripts/check.sh $(BUILD) $(JOBS) tsan

demo: deps
	scripts/demo.sh $(BUILD) $(JOBS)

bench: deps
	scripts/bench.sh $(BUILD)

fuzz: deps
	scripts/fuzz.sh $(BUILD)

coverage: deps
	scripts/coverage.sh $(BUILD)

endurance: deps
	scripts/endurance.sh $(BUILD)

clean:
	rm -rf $(BUILD)
