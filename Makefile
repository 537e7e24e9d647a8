# One-command set-up, build and test on Debian 12. `make demo` and `make test` install what is
# missing first (as root; otherwise they print the apt-get line to run).

PACKAGES := build-essential cmake ninja-build pkg-config git libgtest-dev libgmock-dev \
            libbenchmark-dev libvips-dev libvips-tools libexiv2-dev exiv2 libpng-dev libcli11-dev \
            libfreetype-dev fonts-dejavu-core libsdl2-dev libx11-dev xvfb xauth xdotool imagemagick clang \
            libclang-rt-14-dev valgrind gimp libgimp2.0-dev ruby-vips python3-gi gir1.2-vips-8.0 lintian debootstrap libgs-common emscripten chromium \
            nodejs
JOBS     ?= $(shell nproc)
BUILD    ?= build
ASAN     ?= build-asan
CMAKE_FLAGS ?=
# Our own builds stop at a warning; a plain cmake build only reports it.
WERROR := -DSHARD_WERROR=ON
# A test without a timeout of its own stops after this many seconds instead of hanging the run.
TEST_TIMEOUT ?= 600

.PHONY: all deps configure build web test test-fast test-asan fuzz demo bench format clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

# The browser tests' driver, puppeteer-core, from the npm registry as the lock file pins it; it
# drives the chromium installed above and downloads no browser of its own.
	@test -d tests/web/node_modules/puppeteer-core || \
	  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(WERROR) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The page and the library for browsers in $(BUILD)/web/, from the same sources through
# Debian's emscripten; the glyph table comes from the native build's FreeType.
WEB_BUILD = $(BUILD)/web-build
web: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target glyph_table
	@test -f $(WEB_BUILD)/build.ninja || NODE_PATH=/usr/share/nodejs emcmake cmake -S . \
	  -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(WERROR) \
	  -DSHARD_GLYPH_TABLE=$(abspath $(BUILD))/glyph_table.cc -DSHARD_WEB_DIR=$(abspath $(BUILD))/web
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

test: deps
	$(MAKE) test-fast
	$(MAKE) test-asan
	$(MAKE) fuzz

test-fast: build web
	cd $(BUILD) && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

test-asan:
	@test -f $(ASAN)/build.ninja || cmake -S . -B $(ASAN) -G Ninja -DSHARD_SANITIZE=ON $(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) -LE no-asan

# The image fuzzer needs clang; `make test` runs it for FUZZ_SECONDS, longer runs by hand.
FUZZ_SECONDS ?= 60
# The fuzzer loads the module, a shared object: the sanitizers' runtime is shared too, found
# beside clang's other runtimes.
ASAN_RT_DIR = $(shell dirname "$$(clang -print-file-name=libclang_rt.asan-x86_64.so)")
fuzz:
	@test -f build-fuzz/build.ninja || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
	  -DSHARD_FUZZ=ON -DSHARD_SANITIZE=ON $(WERROR) -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	  -DCMAKE_ASM_FLAGS=-Wno-unused-command-line-argument \
	  "-DCMAKE_EXE_LINKER_FLAGS=-shared-libasan -Wl,-rpath,$(ASAN_RT_DIR)" \
	  -DCMAKE_SHARED_LINKER_FLAGS=-shared-libasan -DCMAKE_MODULE_LINKER_FLAGS=-shared-libasan \
	  $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target shard_image_fuzzer
	tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

demo: deps build
	@mkdir -p out
	@# a settings folder of its own: the default cell size, and the user's remembered one untouched
	XDG_CONFIG_HOME=$(CURDIR)/$(BUILD)/demo-config $(BUILD)/bin/shardallize samples/coffee.png out/coffee-shards.png
	@echo "Filtered samples/coffee.png -> out/coffee-shards.png"

bench: deps build web
	$(BUILD)/bin/shard_bench
	bench/gimp_mosaic_ratio.sh $(BUILD)
	node bench/web_filter_ratio.mjs $(BUILD)

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz out

# `make install PREFIX=... DESTDIR=...`: the program, the module and the platform, the GIMP
# plug-in (in GIMP's own plug-in folder when PREFIX is GIMP's prefix, /usr), the manual page and
# the bash completion. What was installed is kept in $(BUILD)/installed-files.txt for
# `make uninstall`.
PREFIX ?= /usr/local
.PHONY: install uninstall install-gimp-user package
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed-files.txt

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/installed-files.txt -P dist/uninstall.cmake

# The GIMP plug-in alone, for one user: program, module and platform in the user's plug-in folder
# (or PLUGIN_DIR=...).
PLUGIN_DIR ?= $(HOME)/.config/GIMP/2.10/plug-ins
install-gimp-user: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --component gimp-user --prefix "$(PLUGIN_DIR)"

# The Debian packages, for /usr: $(BUILD)/shardallize_1.0_<arch>.deb (program, module, platform,
# libvips operation) and $(BUILD)/gimp-plugin-shardallize_1.0_<arch>.deb (the GIMP plug-in).
package: build
	cmake --build $(BUILD) --target package
