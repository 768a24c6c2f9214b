"""The Trelk adapters from Python: refused arguments, the input listener driven by hand, and the
two examples in two processes: examples/serve.py serving the robot example's ServedArm over
tcp://127.0.0.1 and examples/controller.py driving its shoulder to 0.5 rad, also after hostile
peers had their go at the server."""
import contextlib
import os
import random
import signal
import subprocess
import sys

import pytest
import zmq

import QuarnKynPyApi as api
from trelk import Messaging_pb2 as pb

from conftest import MODULE_DIR, ROBOT, TOP, request_socket, served_arm

pytestmark = pytest.mark.usefixtures("signal_queues")

EXAMPLES = os.path.join(TOP, "examples")
ENV = dict(os.environ, PYTHONPATH=MODULE_DIR)


def message_type(payload):
    return pb.Message.FromString(payload).messageType


def test_null_arguments_raise_value_error_and_nothing_is_served_before_the_first_load():
    simulation, result = served_arm()
    adapter = api.TrelkAdapter()
    assert adapter.manualPreFrame(0.0) is False
    assert adapter.getServer() is None
    with pytest.raises(ValueError):
        adapter.add_listeners(None, "ipc://unused", result.quarn_object(), None, 0.01, True)
    with pytest.raises(ValueError):
        adapter.add_listeners(simulation, "ipc://unused", None, None, 0.01, True)
    with pytest.raises(RuntimeError):
        adapter.add_listeners(simulation, "nowhere://at all", result.quarn_object(), None, 0.01, True)
    with pytest.raises(ValueError):
        api.TrelkInputListener(None, result.quarn_object(), 0.01, True)
    with pytest.raises(ValueError):
        api.TrelkInputListener(api.Server(), None, 0.01, True)
    with pytest.raises(ValueError):
        api.TrelkOutputListener(None)
    assert api.TrelkOutputListener_RECOMMENDED_PRIO == 90


def test_an_input_listener_driven_by_hand_answers_and_calls_back(tmp_path):
    _, result = served_arm()
    server = api.Server()
    endpoint = "ipc://" + str(tmp_path / "trelk")
    server.bind(endpoint)
    listener = api.TrelkInputListener(server, result.quarn_object(), 0.25, False)
    times = []
    listener.setSensorRequestCallback(times.append)
    context = zmq.Context()
    socket = request_socket(context, endpoint)
    try:
        assert listener.preFrame(0.0) is False
        socket.send(b"")
        assert server.wait_for_request(5000)
        assert listener.preFrame(0.0) is True
        handshake = pb.HandshakeMessage.FromString(socket.recv())
        assert list(handshake.objects) == ["ServedArm"]
        assert handshake.simSettings.timeStep == 0.25
        socket.send(pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType).SerializeToString())
        assert server.wait_for_request(5000)
        assert listener.preFrame(1.5) is True
        assert times == [1.5]
        assert server.must_send()
    finally:
        socket.close()
        context.term()
        server.terminate()


@contextlib.contextmanager
def served():
    """examples/serve.py serving the ServedArm on a free loopback port; yields the endpoint and the
    process. Unless the test ended it, a Ctrl-C ends it at the end, which it must survive to take."""
    server = subprocess.Popen([sys.executable, os.path.join(EXAMPLES, "serve.py"), ROBOT, "tcp://127.0.0.1:*",
                               "ServedArm"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENV)
    try:
        # Standard output holds the example's own lines; the log goes to standard error.
        first = server.stdout.readline()
        assert first.startswith("serving "), first + server.stderr.read()
        yield first.split(" on ")[-1].strip(), server
        if server.poll() is None:
            server.send_signal(signal.SIGINT)
        out, errors = server.communicate(timeout=10)
        assert server.returncode == 0, errors
        assert out.startswith("served ") and out.count("\n") == 1, out
        # A controller ends its session with an error message, logged at error level as such;
        # nothing else is an error of the server's.
        others = [line for line in errors.splitlines()
                  if "[error]" in line and not line.endswith("Got error message - terminating application")]
        assert others == [], errors
    finally:
        if server.poll() is None:
            server.kill()
            server.communicate()


def run_controller(endpoint):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, "controller.py"), endpoint], env=ENV,
                          capture_output=True, text=True, timeout=20)


def final_angle(output):
    rows = [line.split(",") for line in output.splitlines() if line[:1].isdigit() and "," in line]
    return float(rows[-1][0]), float(rows[-1][1])


def test_the_controller_example_drives_the_shoulder_to_its_target_in_another_process():
    with served() as (endpoint, server):
        assert endpoint.startswith("tcp://127.0.0.1:")
        controller = run_controller(endpoint)
        assert controller.returncode == 0, controller.stderr
        assert "robot ServedArm: controls [torque (Torque1D)]" in controller.stdout
        time, angle = final_angle(controller.stdout)
        assert time == pytest.approx(2.0, abs=0.02)
        assert angle == pytest.approx(0.5, abs=0.02)
        server.wait(timeout=10)  # the controller's error message ends the served simulation


def test_hostile_peers_never_crash_or_wedge_the_served_simulation():
    generator = random.Random(5)
    noise = bytes(generator.getrandbits(8) for _ in range(4096))
    with served() as (endpoint, server):
        context = zmq.Context()
        try:
            for payload in (noise, b"\0" * (10 << 20)):
                socket = request_socket(context, endpoint)
                socket.send(payload)
                reply = pb.ErrorMessage.FromString(socket.recv())
                assert reply.messageType == pb.ErrorMessageType
                assert reply.errormessage == "Sorry, but answering your message is not implemented on this server yet"
                socket.close()
            socket = request_socket(context, endpoint)
            socket.send_multipart([b"", noise])  # the first part is the request
            assert message_type(socket.recv()) == pb.HandshakeMessageType
            socket.send(pb.ControlMessage(messageType=pb.ControlMessageType).SerializeToString())
            socket.close()  # gone before its sensor message
            socket = request_socket(context, endpoint)
            socket.send(b"")
            socket.close()  # gone before its handshake
        finally:
            context.term()
        assert server.poll() is None
        controller = run_controller(endpoint)
        assert controller.returncode == 0, controller.stderr
        assert final_angle(controller.stdout)[1] == pytest.approx(0.5, abs=0.02)
        server.wait(timeout=10)
