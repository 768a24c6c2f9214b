"""The Python examples in lockstep beside a bare pyzmq + protobuf round trip, in one run.

Each round runs examples/controller.py twice over ipc://, each time against a server in a
process of its own:
  examples   examples/serve.py serving the robot example's ServedArm: every exchange decodes the
             control message, steps the simulation and builds the sensor message of that step;
  bare       a pyzmq REP socket in Python that decodes the same control message with protobuf and
             answers with a sensor message of the same fields: the round trip with nothing
             simulated.
The controller is the same program both times, so the ratio of the two rates shows what serving
the simulation costs. Rounds alternate the two, so that a busy machine slows both alike; the
medians are printed with their ratio (the goal: at least 0.7).

    ./run python benchmarks/python_lockstep.py [--duration SECONDS] [--rounds N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
RATE = re.compile(r"(\d+) steps in ([0-9.]+) s: (\d+) steps per second")
STEP = 1 / 60


def bare_server(endpoint):
    """Answers a handshake with the ServedArm's controls and sensors and each control message with
    a sensor message, until an error message comes."""
    import zmq
    from trelk import Messaging_pb2 as pb

    context = zmq.Context()
    socket = context.socket(zmq.REP)
    socket.bind(endpoint)
    print("serving", flush=True)
    handshake = pb.HandshakeMessage(messageType=pb.HandshakeMessageType, version=pb.CURRENT_VERSION,
                                    controlType=pb.Torque1D)
    handshake.simSettings.timeStep = STEP
    arm = handshake.objects["ServedArm"]
    arm.controlsInOrder.append("torque")
    arm.controlTypesInOrder.append(pb.Torque1D)
    arm.jointSensorsInOrder.extend(["shoulder.angle_output", "shoulder.angular_velocity_output"])
    arm.jointSensors.extend([pb.Angle, pb.AngularVelocity1D])
    time, angle, velocity = 0.0, 0.6, 0.0
    while True:
        payload = socket.recv()
        kind = pb.Message.FromString(payload).messageType
        if kind == pb.ErrorMessageType:
            break
        if kind == pb.HandshakeInitMessageType:
            socket.send(handshake.SerializeToString())
            continue
        torque = pb.ControlMessage.FromString(payload).objects["ServedArm"].values[0]
        time += STEP
        velocity += torque * 1e-3
        angle += velocity * STEP
        sensors = pb.SensorMessage(messageType=pb.SensorMessageType)
        sensors.simVars.simulatedTime = time
        readings = sensors.objects["ServedArm"]
        readings.angleSensors.append(angle)
        readings.angularVelocitySensors.append(velocity)
        socket.send(sensors.SerializeToString())
    socket.close(linger=0)
    context.term()


def rate_against(server, endpoint, duration):
    """Steps per second of controller.py against the server command (which prints a line once
    bound)."""
    with subprocess.Popen(server, stdout=subprocess.PIPE, text=True) as served:
        served.stdout.readline()
        driven = subprocess.run([sys.executable, os.path.join(EXAMPLES, "controller.py"), endpoint,
                                 "--duration", str(duration)], capture_output=True, text=True, check=True)
        served.communicate(timeout=30)
    match = RATE.search(driven.stdout)
    if not match:
        raise RuntimeError("controller.py printed no rate:\n" + driven.stdout + driven.stderr)
    return int(match.group(1)) / float(match.group(2))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--duration", type=float, default=20.0, help="simulated seconds per run (20)")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each (5)")
    parser.add_argument("--bare-server", metavar="ENDPOINT", help=argparse.SUPPRESS)
    args = parser.parse_args(argv[1:])
    if args.bare_server:
        bare_server(args.bare_server)
        return 0
    directory = tempfile.mkdtemp(prefix="python-lockstep-")
    endpoint = "ipc://" + os.path.join(directory, "socket")
    examples, bare = [], []
    try:
        for _ in range(args.rounds):
            examples.append(rate_against([sys.executable, os.path.join(EXAMPLES, "serve.py"),
                                          os.path.join(EXAMPLES, "robot.quarn"), endpoint, "ServedArm"],
                                         endpoint, args.duration))
            bare.append(rate_against([sys.executable, os.path.abspath(__file__), "--bare-server", endpoint],
                                     endpoint, args.duration))
    finally:
        for name in os.listdir(directory):
            os.remove(os.path.join(directory, name))
        os.rmdir(directory)
    print(f"{'run':<44} {'steps per second (median)':>26}")
    print(f"{'examples (serve.py + controller.py)':<44} {statistics.median(examples):>26,.0f}")
    print(f"{'bare pyzmq + protobuf (same controller)':<44} {statistics.median(bare):>26,.0f}")
    print(f"{'ratio examples / bare':<44} {statistics.median(examples) / statistics.median(bare):>26.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
