# SPDX-License-Identifier: MIT
# The README's two commands, and the conventional targets around CMake's
# build (build/): make install [PREFIX=/usr/local] [DESTDIR=...],
# make install-strip, make uninstall (the same PREFIX and DESTDIR), make deb.
PREFIX ?= /usr/local
export DESTDIR
.PHONY: all demo check clean install install-strip uninstall deb
all:
	bash scripts/build.sh build
demo: all
	bash scripts/demo.sh
check:
	bash scripts/check.sh
install: all
	cmake --install build --prefix "$(PREFIX)"
install-strip: all
	cmake --install build --prefix "$(PREFIX)" --strip
uninstall:
	bash scripts/uninstall.sh build "$(PREFIX)"
deb:
	bash scripts/deb.sh build-deb
clean:
	rm -rf build build-asan build-fuzz build-release build-clang build-hardened build-deb
