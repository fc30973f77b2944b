"""Build backend: scikit-build-core, with the pinned third-party archives put
into third_party/ before an sdist is made, so that building from the sdist
needs no network."""
from pathlib import Path

from scikit_build_core import build as _backend
from scikit_build_core.build import *  # noqa: F401,F403  (the PEP 517/660 hooks)

import fetch_sdist


def build_sdist(sdist_directory, config_settings=None):
    fetch_sdist.main(["--download", str(Path(fetch_sdist.ROOT) / "third_party")])
    return _backend.build_sdist(sdist_directory, config_settings)
