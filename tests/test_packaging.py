"""The fetcher of the pinned third-party sources (scripts/fetch_sdist.py),
run on a copy with a pin of its own, against a package index that cannot be
reached."""
import hashlib
import io
import shutil
import subprocess
import sys
import tarfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


@pytest.fixture
def fetcher(tmp_path):
    """A copy of the fetcher whose pins list one small archive, made here."""
    tree = tmp_path / "tree"
    (tree / "scripts").mkdir(parents=True)
    (tree / "cmake").mkdir()
    shutil.copy(ROOT / "scripts" / "fetch_sdist.py", tree / "scripts")
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tf:
        data = b"int answer = 42;\n"
        info = tarfile.TarInfo("fakepkg-1.0/src/answer.cpp")
        info.size = len(data)
        tf.addfile(info, io.BytesIO(data))
    archive = buf.getvalue()
    sha = hashlib.sha256(archive).hexdigest()
    (tree / "cmake" / "pins.txt").write_text(f"# test pin\nFake fakepkg 1.0 {sha}\n")

    def run(*args, local=None):
        env = {"PATH": "/usr/bin:/bin", "PIP_INDEX_URL": "http://127.0.0.1:9/simple", "PIP_NO_CACHE_DIR": "1"}
        if local is not None:
            env["TOLVIK_THIRD_PARTY_DIR"] = str(local)
        return subprocess.run([sys.executable, str(tree / "scripts" / "fetch_sdist.py"), *args],
                              capture_output=True, text=True, env=env, timeout=120)

    run.archive, run.sha, run.tmp = archive, sha, tmp_path
    return run


def test_offline_without_local_sources_stops_with_what_to_provide(fetcher):
    start = time.monotonic()
    out = fetcher("Fake", str(fetcher.tmp / "deps"))
    assert out.returncode == 1
    assert time.monotonic() - start < 60
    assert "the sources of Fake are missing" in out.stderr
    assert "the package index cannot be reached" in out.stderr
    assert any("fakepkg-1.0.tar.gz" in l and f"sha256 {fetcher.sha}" in l for l in out.stderr.splitlines())
    assert "-DTOLVIK_THIRD_PARTY_DIR=<dir>" in out.stderr and "TOLVIK_THIRD_PARTY_DIR=<dir>" in out.stderr


@pytest.mark.parametrize("content,ok", [("good", True), ("corrupt", False), ("absent", False)])
def test_local_sources_directory(fetcher, content, ok):
    local = fetcher.tmp / "local"
    local.mkdir()
    if content != "absent":
        (local / "fakepkg-1.0.tar.gz").write_bytes(fetcher.archive if content == "good" else b"not it")
    deps = fetcher.tmp / "deps"
    out = fetcher("Fake", str(deps), local=local)
    if ok:
        assert out.returncode == 0, out.stderr
        assert Path(out.stdout.strip()) == deps / "fakepkg-1.0"
        assert (deps / "fakepkg-1.0" / "src" / "answer.cpp").read_text() == "int answer = 42;\n"
    else:
        assert out.returncode == 1
        expected = "sha256 mismatch" if content == "corrupt" else f"not in the local sources directory {local}"
        assert expected in out.stderr
        assert not (deps / "fakepkg-1.0").exists()


def test_unsafe_archive_member_is_refused(fetcher):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tf:
        info = tarfile.TarInfo("../escape.txt")
        info.size = 1
        tf.addfile(info, io.BytesIO(b"x"))
    sha = hashlib.sha256(buf.getvalue()).hexdigest()
    pins = fetcher.tmp / "tree" / "cmake" / "pins.txt"
    pins.write_text(f"Fake fakepkg 1.0 {sha}\n")
    local = fetcher.tmp / "local"
    local.mkdir()
    (local / "fakepkg-1.0.tar.gz").write_bytes(buf.getvalue())
    out = fetcher("Fake", str(fetcher.tmp / "deps"), local=local)
    assert out.returncode == 1 and "unsafe member ../escape.txt" in out.stderr
    assert not (fetcher.tmp / "escape.txt").exists()
