#!/usr/bin/env python3
"""Fetch a pinned source distribution through pip's configured index, check its
sha256 and unpack it.

usage: fetch_sdist.py NAME VERSION SHA256 DEST

`pip download` of an sdist builds the package to read its metadata, which some
bindings cannot do here; so pip only finds the file's link and the archive is
fetched and verified here.
"""
import hashlib
import re
import subprocess
import sys
import tarfile
import urllib.request
from pathlib import Path


def find_link(name, version):
    want = f"{name}-{version}.tar.gz"
    out = subprocess.run(
        [sys.executable, "-m", "pip", "download", "--no-deps", "--no-binary", ":all:",
         "--no-build-isolation", "-d", "/nonexistent-dir-for-link-lookup", "-vvv",
         f"{name}=={version}"],
        capture_output=True, text=True, timeout=600)
    for line in (out.stdout + out.stderr).splitlines():
        m = re.search(r"Found link (\S+)", line)
        if m and m.group(1).split("#")[0].endswith("/" + want):
            return m.group(1).split("#")[0]
    raise SystemExit(f"fetch_sdist: no link for {want}")


def main():
    name, version, sha, dest = sys.argv[1:5]
    dest = Path(dest)
    dest.mkdir(parents=True, exist_ok=True)
    archive = dest / f"{name}-{version}.tar.gz"
    if not archive.exists() or hashlib.sha256(archive.read_bytes()).hexdigest() != sha:
        url = find_link(name, version)
        with urllib.request.urlopen(url, timeout=300) as r:
            data = r.read()
        got = hashlib.sha256(data).hexdigest()
        if got != sha:
            raise SystemExit(f"fetch_sdist: sha256 mismatch for {archive.name}: {got}")
        archive.write_bytes(data)
    with tarfile.open(archive) as tf:
        root = dest.resolve()
        for member in tf.getmembers():
            target = (dest / member.name).resolve()
            if not str(target).startswith(str(root) + "/") or member.issym() or member.islnk():
                raise SystemExit(f"fetch_sdist: unsafe member {member.name}")
        if hasattr(tarfile, "data_filter"):
            tf.extractall(dest, filter="data")
        else:
            tf.extractall(dest)


if __name__ == "__main__":
    main()
