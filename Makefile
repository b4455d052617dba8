# The README's two commands.  The build itself is CMake's (build/).
.PHONY: all demo check clean
all:
	bash scripts/build.sh build
demo: all
	bash scripts/demo.sh
check:
	bash scripts/check.sh
clean:
	rm -rf build build-asan build-fuzz build-release build-clang build-hardened
