"""Puts the built modules (build/python, or $QUARN_PYTHON_DIR) first on the module path, with the
modules made only for these tests (build/python-test-modules beside it), runs them in fresh
interpreters, and empties the process-wide signal queues around a test that asks."""
import os
import subprocess
import sys

import pytest

MODULE_DIR = os.environ.get(
    "QUARN_PYTHON_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "python"))
MODULE_DIR = os.path.abspath(MODULE_DIR)
TEST_MODULE_DIR = os.path.join(os.path.dirname(MODULE_DIR), "python-test-modules")
sys.path[0:0] = [MODULE_DIR, TEST_MODULE_DIR]


def run_python(code):
    """Runs `code` in a fresh interpreter that finds the built modules."""
    return subprocess.run([sys.executable, "-c", code], cwd=MODULE_DIR, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join([MODULE_DIR, TEST_MODULE_DIR])))


def exported_symbols(extension):
    """The names the extension `extension` (say "_GenPy") exports, as `nm -D` lists them."""
    directory = MODULE_DIR if os.path.exists(os.path.join(MODULE_DIR, extension + ".so")) else TEST_MODULE_DIR
    lines = subprocess.run(["nm", "-D", "--defined-only", os.path.join(directory, extension + ".so")],
                           capture_output=True, text=True, check=True).stdout.split("\n")
    return {line.split()[-1] for line in lines if line.strip()}


@pytest.fixture
def signal_queues():
    """Empty process-wide signal queues before and after the test (they outlive every simulation)."""
    import QuarnKynPyApi

    def clear():
        QuarnKynPyApi.Signals.popInputSignals()
        QuarnKynPyApi.Signals.clearOutputSignals()

    clear()
    yield QuarnKynPyApi.Signals
    clear()
