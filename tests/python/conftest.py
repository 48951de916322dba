"""Where the tests find the conformance set, and a scratch folder for each test."""

import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def conformance():
    """The folder of the conformance set: QUILT_ORACLE_DIR, else the build's copy."""
    folder = os.environ.get("QUILT_ORACLE_DIR") or os.environ.get("QUILT_ORACLE_DEFAULT_DIR")
    assert folder, "QUILT_ORACLE_DEFAULT_DIR is not set: run the tests through ctest"
    path = pathlib.Path(folder)
    assert (path / "grid_u8_rgb.ptx").is_file(), f"conformance files missing in {path}"
    return path


@pytest.fixture
def scratch(tmp_path):
    return tmp_path
