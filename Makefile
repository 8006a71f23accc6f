# Two commands do all the set-up on a fresh Debian machine (as root):
#   make demo   builds shotname and runs it on sample photos it makes itself
#   make test   installs what is missing, builds the Linux and the Windows
#               programs and runs both test suites, the Linux one also under
#               AddressSanitizer and UndefinedBehaviorSanitizer
.PHONY: demo test deps linux linux-asan windows test-linux test-asan test-windows clean

PACKAGES := cmake ninja-build g++ googletest tzdata bsdutils g++-mingw-w64-x86-64-posix wine wine64
DEMO_PACKAGES := cmake ninja-build g++ googletest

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
	$(MAKE) test-linux
	$(MAKE) test-asan
	$(MAKE) test-windows

demo:
	$(call install_missing,$(DEMO_PACKAGES))
	$(MAKE) linux
	tools/demo.sh build/linux

clean:
	rm -rf build
