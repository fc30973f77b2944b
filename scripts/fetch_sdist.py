#!/usr/bin/env python3
"""Pinned third-party sources: find, check and unpack them.

usage: fetch_sdist.py [--local DIR] PROVIDES DEST
           unpack the pinned sources of PROVIDES (a name of cmake/pins.txt,
           e.g. Clipper2) under DEST and print the unpacked directory
       fetch_sdist.py --download DIR
           fetch every pinned archive into DIR (for offline builds; the sdist
           carries them in third_party/)

An archive is looked for, in this order, in the local directory (--local or
the environment variable TOLVIK_THIRD_PARTY_DIR; when one is given it must
hold the archive), in the source tree's third_party/, in DEST, and last
fetched through pip's configured index. Every archive is checked against its
recorded sha256 wherever it comes from.

Only the archive's link is taken from pip: `pip download` of an sdist builds
the package to read its metadata, which some bindings cannot do here.
"""
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PINS = ROOT / "cmake" / "pins.txt"
ENV = "TOLVIK_THIRD_PARTY_DIR"


class Pin:
    def __init__(self, provides, name, version, sha256):
        self.provides, self.name, self.version, self.sha256 = provides, name, version, sha256

    @property
    def archive(self):
        return f"{self.name}-{self.version}.tar.gz"


class FetchError(Exception):
    pass


def read_pins(path=PINS):
    pins = []
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if line:
            pins.append(Pin(*line))
    return pins


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def how_to_provide(pins):
    rows = "\n".join(f"  {p.archive:28} sha256 {p.sha256}  ({p.provides})" for p in pins)
    return (
        "The build expects these pinned source archives:\n"
        f"{rows}\n"
        "To build offline, put them in one directory and pass -DTOLVIK_THIRD_PARTY_DIR=<dir> to CMake,\n"
        f"or set the environment variable {ENV}=<dir> (read by pip install and pip wheel too).\n"
        "On a machine with network access `python scripts/fetch_sdist.py --download <dir>` fetches them;\n"
        "a tolvik sdist already carries them."
    )


def find_link(pin):
    """The archive's URL on pip's configured index."""
    with tempfile.TemporaryDirectory() as scratch:
        try:
            out = subprocess.run(
                [sys.executable, "-m", "pip", "download", "--no-deps", "--no-binary", ":all:",
                 "--no-build-isolation", "--retries", "0", "--timeout", "20", "-d", scratch,
                 "-vvv", f"{pin.name}=={pin.version}"],
                capture_output=True, text=True, timeout=600)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise FetchError(f"pip could not be run: {e}")
    log = out.stdout + out.stderr
    if "No module named pip" in log:
        raise FetchError(f"pip is not installed for {sys.executable}")
    for line in log.splitlines():
        m = re.search(r"Found link (\S+)", line)
        if m and m.group(1).split("#")[0].endswith("/" + pin.archive):
            return m.group(1).split("#")[0]
    if re.search(r"NewConnectionError|Failed to establish|Name or service not known|"
                 r"Temporary failure in name resolution|Network is unreachable|Connection refused", log):
        raise FetchError("the package index cannot be reached (no network?)")
    last = [l for l in log.splitlines() if "ERROR" in l or "Error" in l]
    raise FetchError(f"no link for {pin.archive} on the package index" + (f" ({last[-1].strip()})" if last else ""))


def download(pin, dest_dir):
    url = find_link(pin)
    try:
        with urllib.request.urlopen(url, timeout=300) as r:
            data = r.read()
    except OSError as e:
        raise FetchError(f"download of {pin.archive} failed: {e}")
    got = hashlib.sha256(data).hexdigest()
    if got != pin.sha256:
        raise FetchError(f"sha256 mismatch for the downloaded {pin.archive}: got {got}, expected {pin.sha256}")
    dest_dir.mkdir(parents=True, exist_ok=True)
    target = dest_dir / pin.archive
    tmp = target.with_suffix(".part")
    tmp.write_bytes(data)
    tmp.replace(target)
    return target


def checked(path, pin):
    got = sha256_of(path)
    if got != pin.sha256:
        raise FetchError(f"sha256 mismatch for {path}: got {got}, expected {pin.sha256}")
    return path


def locate(pin, dest, local):
    """A checked archive of `pin`, fetched into `dest` when no copy is at hand."""
    if local:
        path = Path(local) / pin.archive
        if not path.is_file():
            raise FetchError(f"{pin.archive} is not in the local sources directory {local}")
        return checked(path, pin)
    for d in (ROOT / "third_party", dest):
        if (d / pin.archive).is_file():
            return checked(d / pin.archive, pin)
    return download(pin, dest)


def unpack(archive, pin, dest):
    root = dest / f"{pin.name}-{pin.version}"
    stamp = dest / f".{pin.name}-{pin.version}.sha256"
    if root.is_dir() and stamp.is_file() and stamp.read_text().strip() == pin.sha256:
        return root
    dest.mkdir(parents=True, exist_ok=True)
    with tarfile.open(archive) as tf:
        base = dest.resolve()
        for member in tf.getmembers():
            target = (dest / member.name).resolve()
            if not str(target).startswith(str(base) + os.sep) or member.issym() or member.islnk():
                raise FetchError(f"unsafe member {member.name} in {archive}")
        if hasattr(tarfile, "data_filter"):
            tf.extractall(dest, filter="data")
        else:
            tf.extractall(dest)
    stamp.write_text(pin.sha256 + "\n")
    return root


def fail(message, pins):
    sys.stderr.write(f"fetch_sdist: {message}\n{how_to_provide(pins)}\n")
    sys.exit(1)


def main(argv):
    pins = read_pins()
    if len(argv) == 2 and argv[0] == "--download":
        for pin in pins:
            try:
                target = Path(argv[1]) / pin.archive
                if not (target.is_file() and sha256_of(target) == pin.sha256):
                    download(pin, Path(argv[1]))
            except FetchError as e:
                fail(str(e), pins)
        return
    local = os.environ.get(ENV) or None
    if len(argv) >= 2 and argv[0] == "--local":
        local = argv[1] or local
        argv = argv[2:]
    if len(argv) != 2:
        sys.exit(__doc__)
    provides, dest = argv[0], Path(argv[1])
    pin = next((p for p in pins if p.provides == provides), None)
    if pin is None:
        sys.exit(f"fetch_sdist: {provides} is not pinned in {PINS.name}")
    try:
        root = unpack(locate(pin, dest, local), pin, dest)
    except FetchError as e:
        fail(f"the sources of {provides} are missing: {e}.", pins)
    print(root)


if __name__ == "__main__":
    main(sys.argv[1:])
