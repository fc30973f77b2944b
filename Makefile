# The README's commands are these targets.
BUILD ?= build/release
PY := .venv/bin/python
JOBS ?= $(shell nproc)

.PHONY: setup compile build test demo bench clean

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	@$(PY) -m cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_MAKE_PROGRAM=$(abspath .venv/bin/ninja) >/dev/null

# A persistent build directory, entered into the venv's path, so a rebuild after
# an edit compiles only what changed and `import tolvik` works in the venv.
# Compiles into $(BUILD) only; run against it with PYTHONPATH=$(BUILD)/python.
compile: setup $(BUILD)/build.ninja
	@.venv/bin/ninja -C $(BUILD) -j $(JOBS) > $(BUILD)/ninja.log || (cat $(BUILD)/ninja.log; exit 1)

build: compile
	@$(PY) -c 'import site, pathlib, sys; p = pathlib.Path(site.getsitepackages()[0]) / "tolvik-build.pth"; p.write_text(sys.argv[1] + "\n")' $(abspath $(BUILD)/python)

test: build
	@$(PY) -m pytest
	@if [ -x $(BUILD)/tolvik_cpp_tests ]; then cd $(BUILD) && $(abspath .venv/bin/ctest) --output-on-failure -j $(JOBS) | tail -3; fi

demo: build
	@$(PY) examples/demo.py

bench: build
	@$(PY) -c "import shapely" 2>/dev/null || $(PY) -m pip install -q --only-binary :all: shapely 2>&1 | grep -v "^WARNING: Location" || true
	@command -v rs274 >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends linuxcnc-uspace >/dev/null || true
	@.venv/bin/ninja -C $(BUILD) benches > $(BUILD)/ninja-bench.log || (cat $(BUILD)/ninja-bench.log; exit 1)
	@for f in $(BUILD)/bench_*; do echo "== $$f"; $$f || exit 1; done
	@for f in bench/bench_*.py; do [ -e "$$f" ] || continue; echo "== $$f"; $(PY) $$f || exit 1; done

clean:
	rm -rf build out
