"""LinuxCNC's interpreter (``rs274``) as the outside judge of a program, shared by the tests and benches.

An interpreter killed by a signal, or one that leaves no output file, is run once more: both were seen on a
loaded machine, each time on a program it then replayed to its end. A message, an error exit or a second
such stop is the program's fault.
"""
from __future__ import annotations

import shutil
import subprocess
import tempfile
from typing import NamedTuple


def installed():
    return shutil.which("rs274") is not None


class Replay(NamedTuple):
    returncode: int
    canon: str  # the canonical calls the interpreter wrote, one a line
    said: list[str]  # what it printed besides its progress word

    @property
    def ended(self):
        return self.returncode == 0 and "PROGRAM_END" in self.canon

    def summary(self):
        return f"rs274 stopped (exit status {self.returncode}): " + ("; ".join(self.said[-3:]) or "no PROGRAM_END")


def replay(program, attempts=2, timeout=600):
    """The program as the interpreter runs it (``rs274 -n 2 -g``, no tool table)."""
    text = program if program.endswith("\n") else program + "\n"
    for _ in range(attempts):
        with tempfile.TemporaryDirectory() as d:
            src, out = f"{d}/job.ngc", f"{d}/job.out"
            with open(src, "w") as f:
                f.write(text)
            res = subprocess.run(["rs274", "-n", "2", "-g", src, out], stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=timeout)
            try:
                with open(out) as f:
                    canon = f.read()
            except FileNotFoundError:
                canon = None
        said = [ln.strip() for ln in (res.stdout + res.stderr).splitlines()
                if ln.strip() and ln.strip() != "executing"]
        if res.returncode >= 0 and canon is not None:
            break
    return Replay(res.returncode, canon or "", said)
