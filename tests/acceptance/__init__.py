"""Acceptance of the milling road on real drawings: icons of Debian's icon themes and phrases in ten fonts.

`drawings` finds and normalises the drawings and draws the seeded cases, `judge` runs the README's road on a case
and judges the program from LinuxCNC's replay of it alone, `run` runs the whole corpus into the table kept under
tests/data (`make acceptance`).
"""
