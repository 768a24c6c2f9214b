"""A Python controller (python3-zmq and the schema compiled for Python) against the C++ Trelk server
(tests/trelk/server/TrelkEchoServer.cpp): both sides read each other's bytes."""
import os
import signal
import subprocess

import pytest
import zmq

from conftest import MODULE_DIR
from trelk import Messaging_pb2 as pb

SERVER = os.path.join(MODULE_DIR, "..", "bin", "trelk_echo_server")


@pytest.fixture
def controller(tmp_path):
    """A request socket connected to a freshly started echo server on an ipc endpoint of this test;
    the server must end cleanly on SIGTERM."""
    endpoint = "ipc://" + str(tmp_path / "trelk")
    server = subprocess.Popen([SERVER, endpoint], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert server.stdout.readline().strip() == "ready"
        context = zmq.Context()
        socket = context.socket(zmq.REQ)
        socket.setsockopt(zmq.LINGER, 0)
        socket.setsockopt(zmq.RCVTIMEO, 5000)
        socket.connect(endpoint)
        yield socket
        socket.close()
        context.term()
    finally:
        server.send_signal(signal.SIGTERM)
        _, errors = server.communicate(timeout=10)
    assert server.returncode == 0, errors


def exchange(socket, payload):
    socket.send(payload)
    return socket.recv()


def message_type(payload):
    envelope = pb.Message()
    envelope.ParseFromString(payload)
    return envelope.messageType


def parsed(cls, payload):
    message = cls()
    message.ParseFromString(payload)
    return message


def test_python_encodes_the_protocols_bytes():
    assert pb.HandshakeInitMessage(version=pb.CURRENT_VERSION).SerializeToString() == b"\x10\x01"
    assert pb.ResetMessage(messageType=pb.ResetMessageType).SerializeToString() == b"\x08\x04"
    assert pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType).SerializeToString() == b"\x08\x06"
    sensors = pb.SensorMessage(messageType=pb.SensorMessageType)
    sensors.simVars.simulatedTime = 0.5
    assert sensors.SerializeToString() == bytes.fromhex("0803220909000000000000e03f")
    assert [pb.ValueType.Name(n) for n in (12, 15)] == ["Force1D", "Multiple"]


def test_handshake(controller):
    reply = exchange(controller, pb.HandshakeInitMessage(version=pb.CURRENT_VERSION).SerializeToString())
    assert message_type(reply) == pb.HandshakeMessageType
    handshake = parsed(pb.HandshakeMessage, reply)
    assert handshake.version == pb.CURRENT_VERSION
    assert handshake.controlType == pb.Angle
    assert handshake.simSettings.timeStep == 0.01
    assert list(handshake.objects) == ["arm"]
    arm = handshake.objects["arm"]
    assert list(arm.controlsInOrder) == ["shoulder", "elbow"]
    assert list(arm.controlTypesInOrder) == [pb.Angle, pb.Angle]
    assert list(arm.jointSensors) == [pb.Angle, pb.AngularVelocity1D]
    assert dict(arm.controlEvents) == {"gripper": pb.Activated}
    assert list(arm.sensors["tool"].types) == [pb.Angle, pb.Velocity3D]
    assert list(arm.objectSensors) == [pb.Position, pb.RPY]
    # The C++ side writes exactly what Python writes for the same message.
    assert handshake.SerializeToString(deterministic=True) == reply
    # An empty frame is a handshake request too.
    assert exchange(controller, b"") == reply


def test_control_values_come_back_as_sensor_values(controller):
    control = pb.ControlMessage(messageType=pb.ControlMessageType)
    control.objects["arm"].angles.extend([0.1, 0.2])
    control.objects["arm"].torques.append(-3.5)
    control.objects["arm"].controlEvents["gripper"] = True
    control.objects["arm"].controlEvents["light"] = False
    control.objects["leg"].angularVelocities.append(7.0)
    for step in (1, 2):
        reply = exchange(controller, control.SerializeToString())
        assert message_type(reply) == pb.SensorMessageType
        sensors = parsed(pb.SensorMessage, reply)
        assert sensors.simVars.simulatedTime == pytest.approx(0.01 * step)
        assert sorted(sensors.objects) == ["arm", "leg"]
        arm = sensors.objects["arm"]
        assert list(arm.angleSensors) == [0.1, 0.2]
        assert list(arm.torqueSensors) == [-3.5]
        events = arm.sensors["events"].sensor
        assert [e.WhichOneof("value") for e in events] == ["activated", "activated"]
        assert [e.activated for e in events] == [True, False]
        assert list(sensors.objects["leg"].angularVelocitySensors) == [7.0]
        assert sensors.SerializeToString(deterministic=True) == reply


def test_sensor_request(controller):
    reply = exchange(controller, pb.SensorRequestMessage(messageType=pb.SensorRequestMessageType).SerializeToString())
    sensors = parsed(pb.SensorMessage, reply)
    assert sensors.simVars.simulatedTime == 0.5
    arm = sensors.objects["arm"]
    assert [s.WhichOneof("value") for s in arm.objectSensors] == ["position", "rpy"]
    assert list(arm.objectSensors[0].position.arr) == [1, 2, 3]
    assert list(arm.objectSensors[1].rpy.arr) == [0, 0, 1]
    tool = arm.sensors["tool"].sensor
    assert tool[0].angle == 1.5
    assert list(tool[1].velocity3d.arr) == [4, 5, 6]


def test_reset_and_error(controller):
    assert exchange(controller, pb.ResetMessage(messageType=pb.ResetMessageType).SerializeToString()) == b"\x08\x04"
    error = pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="abc")
    assert exchange(controller, error.SerializeToString()) == b"\x08\x05\x1a\x03abc"


@pytest.mark.parametrize("request_bytes, prefix", [
    (b"\x08\x07", "Serializing not implemented for: "),
    (b"\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", "Serializing not implemented for: "),
    (b"\x08\x80", "Message does not parse as trelk.protobuf.Message"),
    (b"\x08\x05\x1a\x02\xff\xfe", "Message does not parse as trelk.protobuf.ErrorMessage"),
])
def test_requests_that_do_not_decode_get_an_error_reply(controller, request_bytes, prefix):
    reply = exchange(controller, request_bytes)
    assert message_type(reply) == pb.ErrorMessageType
    assert parsed(pb.ErrorMessage, reply).errormessage.startswith(prefix)
    # The server goes on serving.
    assert exchange(controller, b"\x08\x04") == b"\x08\x04"


def test_a_multipart_request_is_answered_once(controller):
    controller.send_multipart([b"\x08\x04", b"more", b"parts"])
    assert controller.recv() == b"\x08\x04"
    assert exchange(controller, b"\x08\x04") == b"\x08\x04"
