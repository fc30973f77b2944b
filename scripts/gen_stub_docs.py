"""Writes the documentation of the stub tree as a C++ table, so that the
extension module carries the stubs' text at run time (help(), __doc__) and the
stubs stay its one source.

    python scripts/gen_stub_docs.py STUBS_DIR OUT.cpp

Each entry is (module path below tolvik, member path, cleaned docstring):
("geo.shape.polygon", "offset_polygon", "..."), ("geo", "Geometry.from_points",
"..."), ("geo", "Geometry", "...") for a class. Module docstrings are not
taken: a module's own text is set where the module is made. Overloads take the first
docstring of the group. The module applies the table at import
(src/python/bind/stub_docs.cpp).
"""
import ast
import sys
from pathlib import Path

DELIM = "tvdoc"


def module_of(path, root):
    parts = list(path.relative_to(root).with_suffix("").parts)
    if parts[-1] == "__init__":
        parts.pop()
    return ".".join(parts[1:])  # below the top package


def entries(body, prefix):
    seen = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            doc = ast.get_docstring(node)
            if doc and doc.strip() and node.name not in seen:
                seen.add(node.name)
                yield prefix + node.name, doc
        elif isinstance(node, ast.ClassDef):
            doc = ast.get_docstring(node)
            if doc and doc.strip():
                yield prefix + node.name, doc
            yield from entries(node.body, f"{prefix}{node.name}.")


def literal(text):
    if f"){DELIM}\"" in text:
        raise SystemExit(f"a docstring contains the raw-string delimiter ){DELIM}\"")
    return f'R"{DELIM}({text}){DELIM}"'


def main(stubs, out):
    stubs = Path(stubs)
    rows = []
    for path in sorted((stubs / "tolvik").rglob("*.pyi")):
        mod = module_of(path, stubs)
        tree = ast.parse(path.read_text(encoding="utf-8"), filename=str(path))
        for member, doc in entries(tree.body, ""):
            rows.append(f'    {{"{mod}", "{member}", {literal(doc)}}},')
    text = "\n".join([
        "// Generated from the stub tree by scripts/gen_stub_docs.py; do not edit.",
        '#include "python/bind/stub_docs.hpp"',
        "",
        "namespace tolvik::py {",
        "",
        "const StubDoc kStubDocs[] = {",
        *rows,
        "};",
        "const std::size_t kStubDocCount = sizeof(kStubDocs) / sizeof(kStubDocs[0]);",
        "",
        "}  // namespace tolvik::py",
        "",
    ])
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main(*sys.argv[1:3])
