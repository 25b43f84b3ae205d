# The README's commands. Each installs the Debian packages it needs (when run
# as root; tools/install.sh with lists from tools/packages.d/) and builds only
# what it needs, each purpose in a build folder of its own under $(BUILD).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export BUILD JOBS

# The test suites `make test` runs: SUITES="host octave" picks some by name
# (tools/suites/<name>.sh).
ALL_SUITES := $(sort $(basename $(notdir $(wildcard tools/suites/*.sh))))
SUITES ?=

.PHONY: all host test demo bench install clean windows fuzz

all: host

# Every package list.
install:
	bash tools/install.sh

# The embedded host, the plug-ins and the GoogleTest programs in $(BUILD)/host.
host:
	bash tools/install.sh host
	bash tools/build-host.sh

test:
	bash tools/install.sh $(or $(SUITES),$(ALL_SUITES))
	SUITES="$(SUITES)" bash tools/test-all.sh

# The plug-ins, the embedded host and the demo only, in $(BUILD)/demo.
demo:
	bash tools/install.sh demo
	bash tools/run-demo.sh

# The fuzz suite's long campaigns: every target for FUZZ_SECONDS (600) from
# the committed seeds; `make test` runs each for 10 s.
fuzz:
	bash tools/install.sh fuzz
	FUZZ_SECONDS=$${FUZZ_SECONDS:-600} bash tools/suites/fuzz.sh

bench:
	bash tools/install.sh bench
	bash tools/run-bench.sh

# <name>.mexw64 and <name>.mexw32 for every plug-in, cross-built with MinGW-w64,
# in $(BUILD)/windows.
windows:
	bash tools/build-windows.sh

clean:
	rm -rf $(BUILD)

# GNU Octave: the plug-ins as build/octave/<name>.mex with their help text,
# and an installable Octave package in build/octave-pkg/.
.PHONY: octave octave-pkg

octave:
	bash tools/build-octave.sh

octave-pkg:
	bash tools/build-octave-pkg.sh
