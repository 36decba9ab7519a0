# make test: install what is missing, build with AddressSanitizer and
#            UndefinedBehaviorSanitizer, run every test.
# make run:  install what is missing, build a release, start the application.
# make bench: release build of the benchmarks (bench/), run them.
# make demo: release build, then the application against a sample server on 127.0.0.1
#            (two sample databases, no SQL Server needed) with a throw-away data folder.
# make fuzz:  clang build of the libFuzzer targets (fuzz/).

JOBS ?= $(shell nproc)
# Let ccache share objects between clones of the repository in other folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
BUILD_TEST ?= build
BUILD_RUN ?= build-release
BUILD_FUZZ ?= build-fuzz

.PHONY: deps test configure-test build-test configure-run run demo bench fuzz clean

deps:
	@bash scripts/install-deps.sh

# The test build keeps line tables only (-g1): sanitizer reports still name file and line,
# and it compiles about a fifth faster than with full debug information.
configure-test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTARNWICK_SANITIZE=ON \
	  -DTARNWICK_BUILD_BENCH=OFF

build-test: configure-test
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build-test
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS) --timeout 600

configure-run: deps
	cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_SANITIZE=OFF

# Only the application and what it links: the tests, benchmarks and fuzz targets of the
# release tree are built by the targets that use them.
run: configure-run
	cmake --build $(BUILD_RUN) -j $(JOBS) --target TarnwickQuillfen
	$(BUILD_RUN)/TarnwickQuillfen

demo: configure-run
	cmake --build $(BUILD_RUN) -j $(JOBS) --target TarnwickQuillfen tarnwick_sample_server
	@bash scripts/demo.sh $(BUILD_RUN)

bench: configure-run
	cmake --build $(BUILD_RUN) -j $(JOBS) --target bench_programs
	@for b in $(BUILD_RUN)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets

clean:
	rm -rf $(BUILD_TEST) $(BUILD_RUN) $(BUILD_FUZZ)
