"""An outside controller of a served simulation (examples/serve.py), in a process of its own: it
connects to ENDPOINT, asks for the handshake, prints the robots it was offered, and then drives
the first robot whose first control is a torque and which reports a joint angle and angular
velocity (the robot example's ServedArm) to the target angle with a PD law on the sensor messages,
one control message per simulation step. Prints "time,angle" every 0.1 s of simulated time. After
DURATION seconds of simulated time it sends an error message, which ends the served simulation,
and prints how many steps per second (wall time) the exchange ran at.

Run it with the built modules on the path (the Trelk schema is build/python/trelk):
    ./run python examples/controller.py ENDPOINT [--target RAD] [--duration S] [--kp K] [--kd K]
"""
import argparse
import sys
import time

import zmq
from trelk import Messaging_pb2 as pb

TIMEOUT_MS = 5000


class Connection:
    """A request socket: one request, then its reply, in turn."""

    def __init__(self, endpoint):
        self.context = zmq.Context()
        self.socket = self.context.socket(zmq.REQ)
        self.socket.setsockopt(zmq.RCVTIMEO, TIMEOUT_MS)
        self.socket.setsockopt(zmq.LINGER, 1000)
        self.socket.connect(endpoint)

    def exchange(self, message, reply_class):
        """The reply, read as the class expected; an error message raises RuntimeError. Every
        message carries its type as field 1, so the expected class reads it too."""
        self.socket.send(message.SerializeToString())
        payload = self.socket.recv()
        reply = reply_class.FromString(payload)
        if reply.messageType == pb.ErrorMessageType:
            raise RuntimeError("the simulation answered: " + pb.ErrorMessage.FromString(payload).errormessage)
        return reply

    def close(self, farewell=None):
        if farewell is not None:
            self.socket.send(farewell.SerializeToString())  # no reply comes: the simulation stops
        self.socket.close()
        self.context.term()


def describe(name, robot):
    kinds = pb.ValueType.Name
    controls = ", ".join(f"{c} ({kinds(t)})" for c, t in zip(robot.controlsInOrder, robot.controlTypesInOrder))
    sensors = ", ".join(f"{s} ({kinds(t)})" for s, t in zip(robot.jointSensorsInOrder, robot.jointSensors))
    return f"robot {name}: controls [{controls}], joint sensors [{sensors}]"


def drivable(robot):
    """Whether the first control is a torque and the joints report an angle and a velocity (the
    first of each kind is taken as the driven joint's)."""
    return (robot.controlTypesInOrder[:1] == [pb.Torque1D] and pb.Angle in robot.jointSensors
            and pb.AngularVelocity1D in robot.jointSensors)


def control(name, robot):
    """A control message of the robot's value list: the torque first (set before each send), zeros
    for its other controls."""
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    message.objects[name].values.extend([0.0] * len(robot.controlTypesInOrder))
    return message


def main(argv):
    parser = argparse.ArgumentParser(description="Drives a served robot's first joint to a target angle.")
    parser.add_argument("endpoint")
    parser.add_argument("--target", type=float, default=0.5, help="target angle in rad (0.5)")
    parser.add_argument("--duration", type=float, default=2.0, help="simulated seconds to drive (2)")
    parser.add_argument("--kp", type=float, default=150.0, help="proportional gain in N m/rad (150)")
    parser.add_argument("--kd", type=float, default=6.0, help="derivative gain in N m s/rad (6)")
    args = parser.parse_args(argv[1:])
    connection = Connection(args.endpoint)
    try:
        return drive(connection, args)
    except zmq.Again:
        print(f"no reply from {args.endpoint} within {TIMEOUT_MS / 1000:g} s", file=sys.stderr)
    except RuntimeError as error:
        print(error, file=sys.stderr)
    connection.close()
    return 1


def drive(connection, args):
    handshake = connection.exchange(pb.HandshakeInitMessage(version=pb.CURRENT_VERSION), pb.HandshakeMessage)
    for name in sorted(handshake.objects):
        print(describe(name, handshake.objects[name]))
    driven = [name for name in sorted(handshake.objects) if drivable(handshake.objects[name])]
    if not driven:
        print("no robot with a torque control and joint angle and velocity sensors", file=sys.stderr)
        connection.close()
        return 1
    name, robot = driven[0], handshake.objects[driven[0]]
    step = handshake.simSettings.timeStep or 1 / 60
    every = max(1, round(0.1 / step))
    print(f"driving {name} to {args.target} rad")
    print("time,angle")

    message, steps, start = control(name, robot), 0, time.perf_counter()
    values = message.objects[name].values
    while True:
        sensors = connection.exchange(message, pb.SensorMessage)
        steps += 1
        readings = sensors.objects[name]
        angle, velocity = readings.angleSensors[0], readings.angularVelocitySensors[0]  # the first joint's
        now = sensors.simVars.simulatedTime
        if steps % every == 0:
            print(f"{now:.3f},{angle:.6f}", flush=True)
        if now >= args.duration - step / 2:
            break
        values[0] = args.kp * (args.target - angle) - args.kd * velocity
    elapsed = time.perf_counter() - start
    print(f"{steps} steps in {elapsed:.3f} s: {steps / elapsed:.0f} steps per second")
    connection.close(pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="controller done"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
