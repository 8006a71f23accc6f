# Two commands do all the set-up on a fresh Debian machine (as root):
#   make demo     builds shotname and runs it on sample photos it makes itself
#   make test     installs what is missing, then runs every stage side by side:
#                 clang-tidy and the format check (make lint), the Linux and
#                 the Windows programs' builds and test suites (the Linux one
#                 also under AddressSanitizer and UndefinedBehaviorSanitizer,
#                 the end-to-end tests also as an ordinary user, the mount
#                 tests), the packages, and the fuzz targets briefly
# and two more:
#   make check    the inner loop: builds the Linux program and runs every
#                 test that needs neither mounts nor Wine
#   make package  writes the Windows zip and the Debian package to build/packages
.PHONY: demo test check deps linux linux-asan windows test-linux test-mounts test-asan test-windows package clean \
        lint tidy tidy-linux tidy-windows format-check configure-linux configure-windows configure-asan

PACKAGES := cmake ninja-build g++ googletest tzdata bsdutils g++-mingw-w64-x86-64-posix wine wine64 groff-base \
            clang libclang-rt-14-dev clang-tidy-14 clang-format-14 strace passwd util-linux locales \
            openssh-server openssh-client sshfs samba smbnetfs exfat-fuse exfatprogs bindfs mergerfs fuse3 mount rclone
DEMO_PACKAGES := cmake ninja-build g++

define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

# Builds use every core. ctest runs more tests than there are cores: most
# end-to-end and mount tests wait (for a pause, a key, a server, a held
# system call) far longer than they compute; Wine's computes more. Each stage of `make test` runs
# through tools/stage.sh, which prints its time (wall and CPU) when it ends.
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(shell echo $$(($(JOBS) * 8)))
WINE_TEST_JOBS ?= $(shell echo $$(($(JOBS) * 4)))
STAGE := tools/stage.sh

deps:
	$(call install_missing,$(PACKAGES))

configure-linux:
	cmake --preset linux >/dev/null
configure-windows:
	cmake --preset windows >/dev/null
configure-asan:
	cmake --preset linux-asan >/dev/null

linux: configure-linux
	$(STAGE) build-linux cmake --build --preset linux -j$(JOBS)

# The sanitizer build builds what its tests run, no mount tests (they run in
# the Linux build only) and no sample-photo maker.
linux-asan: configure-asan
	$(STAGE) build-asan cmake --build --preset linux-asan -j$(JOBS)

windows: configure-windows
	$(STAGE) build-windows cmake --build --preset windows -j$(JOBS)

# The inner loop: builds the Linux program and runs every test that needs
# neither mounts nor Wine (the runs as another user too, when run as root).
check: linux
	ctest --preset check -j$(TEST_JOBS)

# All the Linux build's tests, the mount tests among them (one ctest: two at
# once in one build tree would list the tests into the same files).
test-linux: linux
	$(STAGE) test-linux ctest --preset linux -j$(TEST_JOBS)

test-mounts: linux
	$(STAGE) test-mounts ctest --preset linux -L mounts -j$(TEST_JOBS)

test-asan: linux-asan
	$(STAGE) test-asan ctest --preset linux-asan -j$(TEST_JOBS)

# Wine, with many programs starting at once, now and then refuses one start
# (seen under the test user's prefix, once in a few runs): a Wine test that
# fails is run once more, and ctest's output shows both runs.
test-windows: windows
	$(STAGE) test-windows ctest --preset windows -j$(WINE_TEST_JOBS) --repeat until-pass:2

# Every stage once; stages run side by side where they can (make -j), in this
# order of start: the longest waits first. A stage's output shows when it
# ends (--output-sync); a failed stage stops none of the others (-k), so that
# one run shows every failure.
STAGES := test-linux tidy-linux test-windows test-asan tidy-windows fuzz-smoke package format-check
test: deps
	@start=$$(date +%s); \
	if $(MAKE) --no-print-directory -k -j$(words $(STAGES)) --output-sync=target $(STAGES); then \
	  echo "make test: all stages passed in $$(($$(date +%s) - start)) s"; \
	else \
	  echo "make test: FAILED after $$(($$(date +%s) - start)) s (see the stages above)"; exit 1; \
	fi

package: linux windows
	rm -rf build/packages
	$(STAGE) package sh -c 'cpack --preset linux && cpack --preset windows && tools/check-packages.sh build/packages'

# clang-tidy with the checks of .clang-tidy on every source file of ours in
# the Linux build, and on the Windows build's own files (see tools/tidy.sh),
# and the format check: each fails on any finding.
lint: tidy format-check

tidy: tidy-linux tidy-windows

tidy-linux: configure-linux
	$(STAGE) tidy-linux tools/tidy.sh build/linux

tidy-windows: configure-windows
	$(STAGE) tidy-windows tools/tidy.sh --platform-only build/windows

format-check:
	git ls-files -- '*.cpp' '*.h' | xargs clang-format-14 --dry-run --Werror

# Only the program and the sample-photo maker: no GoogleTest, no tests.
demo:
	$(call install_missing,$(DEMO_PACKAGES))
	cmake --preset demo
	cmake --build --preset demo
	tools/demo.sh build/demo

clean:
	rm -rf build

# Fuzzing (clang, libFuzzer): fuzz-smoke replays each target's seeds and runs
# it for a few seconds, as CI does; `make fuzz FUZZ_SECONDS=600` runs each
# target for as long as asked. Findings are kept under build/fuzz/findings/.
.PHONY: fuzz-build fuzz-smoke fuzz
FUZZ_SECONDS ?= 60

fuzz-build:
	cmake --preset fuzz >/dev/null
	$(STAGE) build-fuzz cmake --build --preset fuzz -j$(JOBS)

fuzz-smoke: fuzz-build
	$(STAGE) fuzz-smoke fuzz/run.sh -j$(JOBS) build/fuzz 8

fuzz: fuzz-build
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)
