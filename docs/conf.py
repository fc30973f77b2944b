"""Sphinx configuration of tolvik's documentation: the API reference from the type stubs, the gallery of
examples, and a page per road."""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))  # the examples import their drawing helpers

project = "tolvik"
copyright = "the tolvik developers"
extensions = ["autoapi.extension", "myst_parser", "sphinx_gallery.gen_gallery"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build", "auto_examples/*.ipynb", "auto_examples/*.py", "auto_examples/*.zip"]

# The stubs are the one source of the API's documentation.
autoapi_dirs = [str(ROOT / "stubs" / "tolvik")]
autoapi_file_patterns = ["*.pyi"]
autoapi_root = "api"
autoapi_options = ["members", "undoc-members", "show-module-summary"]
autoapi_add_toctree_entry = False
# The stubs re-export their child modules, which autoapi reports as cycles it cannot follow; and short member
# names (start, control1) that several classes share are ambiguous as bare references in signatures.
suppress_warnings = ["autoapi.python_import_resolution", "ref.python"]

sphinx_gallery_conf = {
    "examples_dirs": str(ROOT / "examples"),
    "gallery_dirs": "auto_examples",
    "filename_pattern": r"/plot_",
    "ignore_pattern": r"draw\.py|batch_dask\.py|demo\.py",
    "download_all_examples": False,
    "remove_config_comments": True,
}

html_theme = "alabaster"
html_static_path = ["_static"]


def escape_bars(app, docname, source):
    """The docstrings write |a| for magnitudes and (|, &) for operators; reStructuredText reads a bar that touches
    text as a substitution. Bars outside literals and directives are escaped (a spaced bar is plain text)."""
    if not docname.startswith("api/"):
        return
    import re

    def escape(line):
        if line.lstrip().startswith(".. "):
            return line
        parts = line.split("``")
        for k in range(0, len(parts), 2):  # outside ``literals``
            parts[k] = re.sub(r"(?<!\\)\|(?! )|(?<! )(?<!\\)\|", r"\\|", parts[k])
        return "``".join(parts)

    source[0] = "\n".join(escape(line) for line in source[0].split("\n"))


def setup(app):
    import logging

    app.connect("source-read", escape_bars)
    # autoapi names the re-exported child modules of a package stub ("from . import x as x") "placeholder"
    # objects and says it knows no such type; they are documented on their own pages.
    logging.getLogger("sphinx.autoapi._mapper").addFilter(lambda r: "Unknown type: placeholder" not in r.getMessage())
