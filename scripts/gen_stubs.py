#!/usr/bin/env python3
"""Writes stub skeletons from the live module tree.

usage: python scripts/gen_stubs.py [--force] [MODULE ...]

Run it with the built module importable (after `make build`, with
.venv/bin/python). For each named module (dotted, e.g. tolvik.ops.feature),
or for every module of the tree when none is named, it writes a skeleton at
the module's place in stubs/: every registered name, the text signatures,
and the docstrings the module carries at run time. An existing stub is kept
unless --force is given, because stubs are edited by hand afterwards: add the
annotations and the documentation, then run `pytest tests/test_stubs.py`.
"""
import inspect
import re
import sys
import types
import typing

sys.path.insert(0, str(__import__("pathlib").Path(__file__).resolve().parent))
import stubtree  # noqa: E402


def quote_doc(doc, indent):
    doc = inspect.cleandoc(doc).replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    lines = doc.splitlines() or [""]
    if len(lines) == 1:
        return f'{indent}"""{lines[0]}"""\n'
    body = "\n".join((indent + l) if l else "" for l in lines[1:])
    return f'{indent}"""{lines[0]}\n{body}\n{indent}"""\n'


def function_text(name, func, indent="", static=False, prop=False, cls=False):
    out = ""
    if prop:
        # A property's own __doc__ falls back to its getter's text signature.
        doc = stubtree.runtime_doc(func)
        out += f"{indent}@property\n{indent}def {name}(self):"
        return out + ("\n" + quote_doc(doc, indent + "    ") if doc else " ...\n")
    sigs = stubtree.text_signatures(func) or [f"{name}(*args, **kwargs)"]
    doc = stubtree.extra_doc(func)
    for sig in sigs:
        if name in ("__eq__", "__ne__"):
            sig = sig.replace("-> object", "-> bool")
        if len(sigs) > 1:
            out += f"{indent}@overload\n"
        if static:
            out += f"{indent}@staticmethod\n"
        elif cls:
            out += f"{indent}@classmethod\n"
        elif indent and not cls and not sig.split("(", 1)[1].startswith("self"):
            sig = sig.replace("(", "(self, ", 1) if not sig.split("(", 1)[1].startswith(")") else sig.replace("(", "(self", 1)
        out += f"{indent}def {sig}:"
        out += ("\n" + quote_doc(doc, indent + "    ")) if doc and len(sigs) == 1 else " ...\n"
    return out


def class_text(name, cls):
    bases = [b.__name__ for b in cls.__bases__ if b is not object]
    out = f"class {name}({', '.join(bases)}):\n" if bases else f"class {name}:\n"
    body = ""
    doc = cls.__dict__.get("__doc__")
    if doc:
        body += quote_doc(doc, "    ")
    for member, value in stubtree.class_members(cls).items():
        if isinstance(value, property) or type(value).__name__ == "nb_property":
            body += function_text(member, value, "    ", prop=True)
        elif isinstance(value, type):
            body += f"    {member}: type[{value.__name__}]\n"
        elif stubtree.is_function(value):
            body += function_text(member, stubtree.unwrap(value), "    ", 
                                  static=isinstance(value, staticmethod) or type(value).__name__ == "nb_func",
                                  cls=isinstance(value, classmethod))
        else:
            body += f"    {member}: {type(value).__name__}\n"
    return out + (body or "    ...\n")


def alias_text(value):
    return repr(value).replace("typing.", "")


def stub_text(dotted, mod):
    out = ""
    for name in stubtree.public_names(mod):
        value = getattr(mod, name)
        if isinstance(value, types.ModuleType):
            out += f"from . import {name} as {name}\n"
    for name in stubtree.public_names(mod):
        value = getattr(mod, name)
        if isinstance(value, types.ModuleType):
            continue
        if isinstance(value, type):
            out += "\n" + class_text(name, value)
        elif stubtree.is_function(value):
            out += "\n" + function_text(name, value)
        elif isinstance(value, (typing._GenericAlias, getattr(types, "GenericAlias", type))):  # type: ignore[attr-defined]
            out += f"\n{name} = {alias_text(value)}\n"
        else:
            out += f"\n{name}: {type(value).__name__}\n"
    used = [n for n in ("Any", "List", "Tuple", "Union", "overload") if re.search(rf"\b{n}\b", out)]
    head = quote_doc(mod.__doc__, "") + "\n" if mod.__doc__ else ""
    for package in ("collections.abc", "numpy", "numpy.typing", "tolvik"):
        if re.search(rf"\b{re.escape(package)}\.", out):
            head += f"import {package}\n"
    if used:
        head += f"from typing import {', '.join(used)}\n"
    return head + out.lstrip("\n")


def main(argv):
    force = "--force" in argv
    wanted = [a for a in argv if a != "--force"]
    import tolvik

    tree = dict(stubtree.walk(tolvik))
    unknown = [w for w in wanted if w not in tree]
    if unknown:
        sys.exit(f"gen_stubs: no such module: {', '.join(unknown)}")
    for dotted, mod in tree.items():
        if wanted and dotted not in wanted:
            continue
        path = stubtree.stub_path(dotted, mod)
        if path.exists() and not force:
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(stub_text(dotted, mod))
        print(path.relative_to(stubtree.ROOT))


if __name__ == "__main__":
    main(sys.argv[1:])
