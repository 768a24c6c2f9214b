"""Puts the built modules (build/python, or $QUARN_PYTHON_DIR) first on the module path, with the
modules made only for these tests (build/python-test-modules beside it), runs them in fresh
interpreters, empties the process-wide signal queues around a test that asks, and gives the Trelk
tests the robot example's served arm and a controller's request socket."""
import os
import subprocess
import sys

import pytest

MODULE_DIR = os.environ.get(
    "QUARN_PYTHON_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "python"))
MODULE_DIR = os.path.abspath(MODULE_DIR)
TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ROBOT = os.path.join(TOP, "examples", "robot.quarn")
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


def served_arm():
    """The robot example's ServedArm (a torque motor on the shoulder, a robot input and output)
    loaded into a new simulation: the simulation and the load's result."""
    import KynPy
    import QuarnKynPyApi

    simulation = KynPy.Simulation()
    result = QuarnKynPyApi.load_quarn_file(simulation, ROBOT, os.path.join(TOP, "bundles"), "ServedArm")
    assert list(result.errors()) == []
    simulation.add(result.assembly())
    return simulation, result


def request_socket(context, endpoint, timeout_ms=5000):
    """A controller's request socket connected to `endpoint`, which gives up on a reply after
    `timeout_ms` and drops what it could not send when closed."""
    import zmq

    socket = context.socket(zmq.REQ)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.RCVTIMEO, timeout_ms)
    socket.connect(endpoint)
    return socket
