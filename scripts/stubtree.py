"""The live module tree of tolvik and the stub tree beside it, for the stub
generator (scripts/gen_stubs.py) and the stub tests (tests/test_stubs.py).

A stub of module `tolvik.a.b` is stubs/tolvik/a/b.pyi, or
stubs/tolvik/a/b/__init__.pyi when the module has child modules.
"""
import ast
import inspect
import re
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
STUBS = ROOT / "stubs"

# Dunders of a class's own namespace that are machinery, not API.
_CLASS_SKIP = {"__new__", "__doc__", "__module__", "__dict__", "__weakref__", "__qualname__", "__hash__",
               "__firstlineno__", "__static_attributes__", "__annotations__", "__slots__"}


def walk(top):
    """(dotted path, module) of the tree under `top`, parents before children.

    Submodules carry their leaf name as `__name__`, and `tolvik.geo` has no
    sys.modules entry, so the tree is walked through attributes."""
    out = [("tolvik", top)]
    for path, mod in out:
        for name in public_names(mod):
            value = getattr(mod, name, None)
            if isinstance(value, types.ModuleType):
                out.append((f"{path}.{name}", value))
    return out


def public_names(mod):
    """The names a module registers: its `__all__` in order, then any other
    public attribute; duplicates once."""
    names = list(dict.fromkeys(getattr(mod, "__all__", None) or []))
    names += [n for n in sorted(vars(mod)) if not n.startswith("_") and n not in names]
    return names


def has_children(mod):
    return any(isinstance(getattr(mod, n, None), types.ModuleType) for n in public_names(mod))


def stub_path(dotted, mod):
    parts = dotted.split(".")
    if has_children(mod):
        return STUBS.joinpath(*parts, "__init__.pyi")
    return STUBS.joinpath(*parts[:-1], parts[-1] + ".pyi")


# -- run-time signatures ----------------------------------------------------

def text_signatures(func):
    """The text signatures of a function or method, one per overload, as
    written after `def ` (for example "offset(polygon, offset=1.0)")."""
    sigs = getattr(func, "__nb_signature__", None)
    if sigs:
        return [s[0].removeprefix("def ").replace("$self", "self").replace("$cls", "cls") for s in sigs]
    try:
        return [f"{func.__name__}{inspect.signature(func)}"]
    except (TypeError, ValueError):
        return []


def extra_doc(func):
    """Documentation a function carries at run time beyond its signature."""
    sigs = getattr(func, "__nb_signature__", None)
    if sigs:
        return sigs[0][1]
    return inspect.getdoc(func)


def is_property(value):
    return isinstance(value, property) or type(value).__name__ == "nb_property"


def runtime_doc(value):
    """The documentation a module, class, function or property carries at run
    time, cleaned, or None. A property's is its own `__doc__` (the one help()
    shows), None when that is only its getter's text signature; a class's is
    read from its own namespace (not inherited)."""
    if isinstance(value, types.ModuleType):
        doc = value.__doc__
    elif isinstance(value, type):
        doc = value.__dict__.get("__doc__")
    elif is_property(value):
        # What help() shows; nanobind's default for an undocumented getter is
        # the getter's text signature, which is no documentation.
        doc = value.__doc__
        if doc and re.fullmatch(r"\(.*\)\s*->\s*\S+", doc.strip()):
            doc = None
    elif is_function(value):
        doc = extra_doc(unwrap(value))
    else:
        doc = None
    return inspect.cleandoc(doc) if doc and doc.strip() else None


def stub_doc(node):
    """The cleaned docstring of a stub module, class or def (or of the first
    def of a list of overloads that has one), or None."""
    for n in node if isinstance(node, list) else [node]:
        doc = ast.get_docstring(n)
        if doc and doc.strip():
            return doc
    return None


def doc_blocks(text):
    """A docstring cut into blocks for comparison: each paragraph (blank
    lines between) is a block, except that a field line (":param x: ...",
    ":returns: ...", ":raises E: ...", ":complexity: ...") starts a block of
    its own that runs over its continuation lines. Runs of white space inside
    a block count as one space, so line wrapping is free."""
    out = []
    for para in re.split(r"\n[ \t]*\n", inspect.cleandoc(text).strip()):
        cur = None
        for line in para.splitlines():
            if cur is None or line.startswith(":"):
                if cur is not None:
                    out.append(cur)
                cur = line
            else:
                cur += "\n" + line
        if cur is not None:
            out.append(cur)
    return [" ".join(b.split()) for b in out]


def doc_agrees(runtime, stub):
    """Whether a run-time docstring agrees with its stub's: it consists of
    whole blocks of the stub's text (doc_blocks), in the stub's order,
    beginning with the stub's first block, the summary. So the run-time text
    is the stub's, or its summary, or the summary with some of the stub's
    paragraphs and field lines; a changed word, a cut inside a block or a
    block the stub lacks is a disagreement."""
    r, s = doc_blocks(runtime), doc_blocks(stub)
    if not r or r[0] != s[0]:
        return False
    rest = iter(s[1:])
    return all(any(b == x for x in rest) for b in r[1:])


def split_top(text, sep=","):
    """Splits at `sep` outside brackets and quotes."""
    parts, depth, quote, cur = [], 0, None, ""
    for ch in text:
        if quote:
            cur += ch
            if ch == quote:
                quote = None
            continue
        if ch in "'\"":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
            continue
        cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


def _norm_default(text):
    try:
        return ast.unparse(ast.parse(text, mode="eval").body)
    except SyntaxError:
        return text.strip()


def params_of_text(sig):
    """Parameters of a text signature: a tuple of (kind, name, default) where
    kind is one of "pos", "posonly", "kwonly", "*", "**" and default is None
    when there is none. Leading self/cls is dropped."""
    open_ = sig.index("(")
    depth, close = 0, None
    for i in range(open_, len(sig)):
        if sig[i] == "(":
            depth += 1
        elif sig[i] == ")":
            depth -= 1
            if depth == 0:
                close = i
                break
    raw = split_top(sig[open_ + 1:close])
    out, kind = [], "pos"
    for p in raw:
        if p == "/":
            out = [("posonly", n, d) for _, n, d in out]
            continue
        if p == "*":
            kind = "kwonly"
            continue
        name, default = p, None
        if "=" in p:
            name, default = p.split("=", 1)
            default = _norm_default(default)
        name = name.split(":", 1)[0].strip()
        if name.startswith("**"):
            out.append(("**", name[2:], None))
        elif name.startswith("*"):
            out.append(("*", name[1:], None))
            kind = "kwonly"
        else:
            out.append((kind, name, default))
    if out and out[0][1] in ("self", "cls"):
        out = out[1:]
    return tuple(out)


def params_of_def(node):
    """The same form for a stub `def`."""
    a = node.args
    out = []
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    for i, (arg, d) in enumerate(zip(positional, defaults)):
        kind = "posonly" if i < len(a.posonlyargs) else "pos"
        out.append((kind, arg.arg, None if d is None else ast.unparse(d)))
    if a.vararg:
        out.append(("*", a.vararg.arg, None))
    for arg, d in zip(a.kwonlyargs, a.kw_defaults):
        out.append(("kwonly", arg.arg, None if d is None else ast.unparse(d)))
    if a.kwarg:
        out.append(("**", a.kwarg.arg, None))
    if out and out[0][1] in ("self", "cls") and not _is_static(node):
        out = out[1:]
    return tuple(out)


def _is_static(node):
    return any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)


def show(params):
    parts = []
    for kind, name, default in params:
        text = {"*": "*", "**": "**"}.get(kind, "") + name
        if default is not None:
            text += "=" + default
        parts.append(text)
    return "(" + ", ".join(parts) + ")"


# -- stub records -------------------------------------------------------------

class StubScope:
    """The names a stub module or class body declares."""

    def __init__(self, body):
        self.functions = {}  # name -> [FunctionDef], overloads in order
        self.classes = {}
        self.variables = set()
        self.imports = set()
        for node in body:
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                self.functions.setdefault(node.name, []).append(node)
            elif isinstance(node, ast.ClassDef):
                self.classes[node.name] = node
            elif isinstance(node, ast.Assign):
                self.variables.update(t.id for t in node.targets if isinstance(t, ast.Name))
            elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                self.variables.add(node.target.id)
            elif isinstance(node, (ast.Import, ast.ImportFrom)):
                # Only `import x as x` re-exports a name from a stub.
                self.imports.update(a.asname for a in node.names
                                    if a.asname and a.asname == a.name.rsplit(".", 1)[-1])

    def names(self):
        return set(self.functions) | set(self.classes) | self.variables | self.imports

    def is_property(self, name):
        return any(isinstance(d, ast.Name) and d.id == "property" or
                   isinstance(d, ast.Attribute) and d.attr in ("setter", "getter")
                   for f in self.functions.get(name, []) for d in f.decorator_list)


def read_stub(path):
    return StubScope(ast.parse(path.read_text(), filename=str(path)).body)


def class_members(cls):
    """Public and dunder API names defined by a class itself, with their values."""
    out = {}
    for name, value in vars(cls).items():
        if name in _CLASS_SKIP or name.startswith("_nb") or name.startswith("__nb"):
            continue
        if name.startswith("__") and name.endswith("__"):
            # Slot wrappers and inherited machinery are not the class's API.
            if not is_function(value) or isinstance(value, types.BuiltinFunctionType):
                continue
        elif name.startswith("_"):
            continue
        out[name] = value
    return out


def is_function(value):
    return type(value).__name__ in ("nb_func", "nb_method") or isinstance(
        value, (types.BuiltinFunctionType, types.FunctionType, staticmethod, classmethod))


def unwrap(value):
    return value.__func__ if isinstance(value, (staticmethod, classmethod)) else value
