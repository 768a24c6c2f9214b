"""`./run python SCRIPT`, as a user meets it: it builds every module, so that a script imports
each of them."""
import os
import subprocess

import pytest

from conftest import MODULE_DIR, TOP

BUILD_PYTHON = os.path.join(TOP, "build", "python")
MODULES_LIST = os.path.join(BUILD_PYTHON, "modules.txt")

# `./run` builds the checkout's build/ tree: only where the modules under test are that tree's.
pytestmark = pytest.mark.skipif(os.path.realpath(MODULE_DIR) != os.path.realpath(BUILD_PYTHON),
                                reason="./run builds build/python, not the modules under test")


def test_run_python_builds_every_module_and_a_script_imports_each():
    with open(MODULES_LIST) as listed:
        modules = listed.read().split()
    # The modules the README offers are among those built.
    assert {"QuarnCorePy", "Mech1DPy", "Mech3DPy", "RoboDescPy", "KynPy", "QuarnKynPyApi", "KynOsgPy",
            "QuarnKynViewerPy"} <= set(modules)
    # A module that is not built yet, as on a fresh checkout, where `./run python` once built five
    # targets of the eight and `import Mech1DPy` failed with ModuleNotFoundError. Put back if the
    # run does not build it again.
    extension = os.path.join(BUILD_PYTHON, "_Mech1DPy.so")
    hidden = extension + ".hidden-by-test"
    os.rename(extension, hidden)
    try:
        run = subprocess.run([os.path.join(TOP, "run"), "python",
                              os.path.join(TOP, "python", "tests", "fixtures", "import_every_module.py"), *modules],
                             cwd=TOP, capture_output=True, text=True)
    finally:
        if os.path.exists(extension):
            os.remove(hidden)
        else:
            os.rename(hidden, extension)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == [f"{module} {os.path.realpath(BUILD_PYTHON)}" for module in modules] + [""]
