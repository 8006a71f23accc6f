# Two commands do all the set-up on a fresh Debian machine (as root):
#   make demo     builds shotname and runs it on sample photos it makes itself
#   make test     installs what is missing, builds the Linux and the Windows
#                 programs and runs both test suites (the Linux one also under
#                 AddressSanitizer and UndefinedBehaviorSanitizer), builds the
#                 packages and runs the fuzz targets briefly; before all that,
#                 clang-tidy and the format check (make lint)
# and one more:
#   make package  writes the Windows zip and the Debian package to build/packages
.PHONY: demo test deps linux linux-asan windows test-linux test-asan test-windows package clean lint tidy format-check

PACKAGES := cmake ninja-build g++ googletest tzdata bsdutils g++-mingw-w64-x86-64-posix wine wine64 groff-base \
            clang libclang-rt-14-dev clang-tidy-14 clang-format-14 strace \
            openssh-server openssh-client sshfs samba smbnetfs exfat-fuse exfatprogs bindfs mergerfs fuse3 mount rclone
DEMO_PACKAGES := cmake ninja-build g++

define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

linux:
	cmake --preset linux
	cmake --build --preset linux

linux-asan:
	cmake --preset linux-asan
	cmake --build --preset linux-asan

windows:
	cmake --preset windows
	cmake --build --preset windows

test-linux: linux
	ctest --preset linux

test-asan: linux-asan
	ctest --preset linux-asan

test-windows: windows
	WINEDEBUG=-all wineboot --init >/dev/null 2>&1 || true
	ctest --preset windows

test: deps
	$(MAKE) lint
	$(MAKE) test-linux
	$(MAKE) test-asan
	$(MAKE) test-windows
	$(MAKE) package
	$(MAKE) fuzz-smoke

package: deps
	$(MAKE) linux
	$(MAKE) windows
	rm -rf build/packages
	cpack --preset linux
	cpack --preset windows
	tools/check-packages.sh build/packages

# clang-tidy with the checks of .clang-tidy on every source file of ours that
# the Linux and the Windows builds compile (their compile_commands.json), and
# the format check: each fails on any finding.
lint: tidy format-check

tidy:
	cmake --preset linux >/dev/null
	tools/tidy.sh build/linux
	cmake --preset windows >/dev/null
	tools/tidy.sh build/windows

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
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz-smoke: fuzz-build
	fuzz/run.sh build/fuzz 8

fuzz: fuzz-build
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)
