# Thin wrapper over CMake for a fresh checkout.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Where `make install` puts the program, its man page, the library and the
# Python module: PREFIX/bin/kernevents and so on.
PREFIX ?= /usr/local

.PHONY: all configure build demo test install clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target kernevents
	./$(BUILD)/kernevents examples/minuet.krn

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds what is installed only (not the tests), then installs it.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target tonaria_installed
	cmake --install $(BUILD) --prefix $(PREFIX)
	@echo "kernevents is in $(PREFIX)/bin: put it on the PATH with export PATH=\"$(PREFIX)/bin:\$$PATH\""

clean:
	rm -rf $(BUILD)
