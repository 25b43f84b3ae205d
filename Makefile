# The README's commands. Each builds what it needs; tools/install.sh puts
# missing packages on the machine when run as root.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_HOST = cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Release

.PHONY: all host test demo bench install clean windows

all: host

install:
	bash tools/install.sh

host:
	$(CMAKE_HOST) >/dev/null
	cmake --build $(BUILD)/host -j $(JOBS)

test: install
	bash tools/test-all.sh

demo: install host
	bash tools/run-demo.sh

bench: install host
	bash tools/run-bench.sh

# <name>.mexw64 and <name>.mexw32 for every plug-in, cross-built with MinGW-w64,
# in $(BUILD)/windows.
windows:
	BUILD=$(BUILD) bash tools/build-windows.sh

clean:
	rm -rf $(BUILD)

# GNU Octave: the plug-ins as build/octave/<name>.mex with their help text,
# and an installable Octave package in build/octave-pkg/.
.PHONY: octave octave-pkg

octave:
	BUILD=$(BUILD) bash tools/build-octave.sh

octave-pkg:
	BUILD=$(BUILD) bash tools/build-octave-pkg.sh
