#!/usr/bin/env python3
"""Adds the system's mimalloc to a repaired wheel, in its tolvik.libs folder.

usage: python scripts/vendor_mimalloc.py WHEEL...

The module opens mimalloc itself with local symbol scope (so that its
operator new never serves other libraries), which auditwheel cannot see;
this puts the library where the module looks first.
"""
import base64
import ctypes
import ctypes.util
import hashlib
import os
import sys
import zipfile

SONAME = "libmimalloc.so.2"


def mimalloc_path():
    lib = ctypes.CDLL(SONAME)
    with open("/proc/self/maps") as f:
        for line in f:
            if "mimalloc" in line and "/" in line:
                return line.split()[-1]
    sys.exit(f"vendor_mimalloc: cannot locate {SONAME} ({lib})")


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def vendor(wheel, lib):
    data = open(lib, "rb").read()
    tmp = wheel + ".tmp"
    with zipfile.ZipFile(wheel) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
        names = src.namelist()
        record = next(n for n in names if n.endswith(".dist-info/RECORD"))
        target = f"tolvik.libs/{SONAME}"
        for n in names:
            if n in (record, target):
                continue
            dst.writestr(src.getinfo(n), src.read(n))
        dst.writestr(target, data)
        lines = [l for l in src.read(record).decode().splitlines() if l and not l.startswith(target + ",")]
        at = next((i for i, l in enumerate(lines) if l.startswith(record + ",")), len(lines))
        lines.insert(at, record_line(target, data))
        dst.writestr(record, "\n".join(lines) + "\n")
    os.replace(tmp, wheel)
    print(f"vendored {os.path.basename(lib)} into {os.path.basename(wheel)}")


if __name__ == "__main__":
    lib = mimalloc_path()
    for w in sys.argv[1:]:
        vendor(w, lib)
