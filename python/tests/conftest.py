"""Puts the built modules (build/python, or $QUARN_PYTHON_DIR) first on the module path."""
import os
import sys

MODULE_DIR = os.environ.get(
    "QUARN_PYTHON_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "python"))
MODULE_DIR = os.path.abspath(MODULE_DIR)
sys.path.insert(0, MODULE_DIR)
