"""Drives the robot example's shoulder through the signal queues: the shoulder gets a velocity
motor with an input and an angle output, a Python listener sends the commanded speed to the
motor's input before every step, and the shoulder's angle is read from the output signals after
it. Prints "time,angle" every 0.2 s for two seconds; the angle grows by the speed times the time.

Run it with the built modules on the path:  ./run python examples/drive_robot.py [SPEED]
"""
import os
import sys

import KynPy
import QuarnKynPyApi as api

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLES = os.path.join(HERE, "..", "bundles")

# The example's arm with a velocity motor on its shoulder, an input to it, and the shoulder's angle
# output reading its hinge.
DRIVEN_ARM = """
DrivenArm is Arm:
    shoulder becomes Robotics.Joints.VelocityHingeJoint
    shoulder.angle_output.hinge: shoulder.mate
    speed_in is Physics3D.Signals.RotationalVelocityMotorVelocityInput:
        motor: shoulder.actuator
"""


class SpeedSender(KynPy.StepEventListener):
    """Sends the speed to the motor's input in every pre-collide event."""

    def __init__(self, target, speed):
        super().__init__(KynPy.StepEventListener.PRE_COLLIDE)
        self.target, self.speed = target, speed

    def preCollide(self, time):
        api.Signals.sendInputSignal(api.RealInputSignal(self.speed, self.target))


def shoulder_angle():
    """The shoulder's angle as the last step's output signals give it."""
    for signal in api.Signals.getOutputSignals():
        if signal.source().getName() == "DrivenArm.shoulder.angle_output":
            return signal.numbers()[0]
    return float("nan")


def main(argv):
    speed = float(argv[1]) if len(argv) > 1 else -0.5
    with open(os.path.join(HERE, "robot.quarn")) as source:
        text = source.read() + DRIVEN_ARM
    simulation = KynPy.Simulation()
    result = api.load_quarn_string(simulation, text, BUNDLES)
    if result.errors():
        return 1  # the load printed them
    scene = result.quarn_object()
    simulation.add(result.assembly())
    simulation.add(api.InputSignalListener(result.assembly()), api.InputSignalListener.RECOMMENDED_PRIO)
    simulation.add(api.OutputSignalListener(result.assembly(), scene), api.OutputSignalListener.RECOMMENDED_PRIO)
    sender = SpeedSender(scene.getDynamic("speed_in").asObject(), speed)
    simulation.add(sender, api.InputSignalListener.SEND_SIGNAL_PRIO)
    print("time,angle")
    for step in range(1, 121):
        simulation.stepForward()
        if step % 12 == 0:
            print(f"{simulation.getTimeStamp():.3f},{shoulder_angle():.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
