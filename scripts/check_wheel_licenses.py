#!/usr/bin/env python3
"""Fails unless every shared library a wheel vendors has its licence in the wheel.

usage: python scripts/check_wheel_licenses.py WHEEL...

auditwheel copies the libraries the module loads into tolvik.libs/; each one's
licence must travel with it, as a file of licenses/ that pyproject.toml puts into
the wheel's dist-info. A library missing from the table below fails the check, so
a new dependency cannot slip into the wheel without its licence.
"""
import re
import sys
import zipfile

# Library name (the part before auditwheel's hash or the version) -> licence file.
LICENSES = {
    "libbrotlicommon": "wheel-brotli-copyright.txt",
    "libbrotlidec": "wheel-brotli-copyright.txt",
    "libfontconfig": "wheel-fontconfig-copyright.txt",
    "libfreetype": "wheel-FreeType-copyright.txt",
    "libmimalloc": "wheel-mimalloc-copyright.txt",
    "libpng16": "wheel-libpng-copyright.txt",
    "libtbb": "wheel-oneTBB-copyright.txt",
    "libzstd": "wheel-zstd-copyright.txt",
}


def library_name(path):
    base = path.rsplit("/", 1)[-1]
    return re.split(r"-[0-9a-f]{8}\.so|\.so", base, maxsplit=1)[0]


def check(wheel):
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
    libs = sorted({library_name(n) for n in names if n.startswith("tolvik.libs/") and ".so" in n})
    licences = {n.rsplit("/", 1)[-1] for n in names if ".dist-info/licenses/" in n}
    problems = []
    for lib in libs:
        want = LICENSES.get(lib)
        if want is None:
            problems.append(f"{lib}: vendored but has no entry in {__file__.rsplit('/', 1)[-1]}")
        elif want not in licences:
            problems.append(f"{lib}: its licence {want} is not in the wheel")
    return libs, problems


if __name__ == "__main__":
    failed = False
    for w in sys.argv[1:]:
        libs, problems = check(w)
        for p in problems:
            print(f"{w}: {p}")
        failed |= bool(problems)
        if not problems:
            print(f"licences present for {len(libs)} vendored libraries: {', '.join(libs)}")
    sys.exit(1 if failed else 0)
