"""The signal exchange from Python: the queues in order with their lists typed and copied, the
signals' targets and sources, refused arguments, the listeners called directly and by a
simulation, and the robot example's shoulder driven at a commanded speed."""
import gc
import math
import os
import subprocess
import sys

import pytest

import KynPy as kyn
import QuarnKynPyApi as api

from conftest import MODULE_DIR, run_python

pytestmark = pytest.mark.usefixtures("signal_queues")

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUNDLES = os.path.join(TOP, "bundles")

# The robot example's arm with a velocity motor on its shoulder, an input to it, and the shoulder's
# angle output reading its hinge.
DRIVEN_ARM = """
DrivenArm is Arm:
    shoulder becomes Robotics.Joints.VelocityHingeJoint
    shoulder.angle_output.hinge: shoulder.mate
    speed_in is Physics3D.Signals.RotationalVelocityMotorVelocityInput:
        motor: shoulder.actuator
"""
ANGLE = "DrivenArm.shoulder.angle_output"


def load_driven_arm():
    """A simulation holding the driven arm, and the load's result."""
    with open(os.path.join(TOP, "examples", "robot.quarn")) as source:
        text = source.read() + DRIVEN_ARM
    simulation = kyn.Simulation()
    result = api.load_quarn_string(simulation, text, BUNDLES)
    assert list(result.errors()) == []
    simulation.add(result.assembly())
    return simulation, result


def speed_input(result):
    return result.quarn_object().getDynamic("speed_in").asObject()


def outputs_by_source():
    return {signal.source().getName(): signal.numbers() for signal in api.Signals.getOutputSignals()}


def test_the_module_functions_are_the_static_operations():
    for name in ["sendInputSignal", "popInputSignals", "sendOutputSignal", "getOutputSignals", "clearOutputSignals"]:
        assert getattr(api, "Signals_" + name) is getattr(api.Signals, name)
    assert api.Signals().popInputSignals() == []


def test_input_signals_are_popped_in_sending_order_typed_by_their_class():
    _, result = load_driven_arm()
    target = speed_input(result)
    fast, on = api.RealInputSignal(2.5, target), api.BoolInputSignal(True, target)
    assert [api.Signals.sendInputSignal(s) for s in (fast, on, None, fast)] == [True] * 4
    popped = api.Signals.popInputSignals()
    assert [type(s) for s in popped] == [api.RealInputSignal, api.BoolInputSignal, type(None), api.RealInputSignal]
    assert [popped[k].value() for k in (0, 1, 3)] == [2.5, True, 2.5]
    assert popped[0].target().getName() == "DrivenArm.speed_in"
    assert api.Signals.popInputSignals() == []


def test_the_output_list_is_a_snapshot_and_a_sync_rebuilds_the_queue():
    _, result = load_driven_arm()
    listener = api.OutputSignalListener(result.assembly(), result.quarn_object())
    listener.syncOutputSignals()
    first = api.Signals.getOutputSignals()
    listener.syncOutputSignals()
    assert len(api.Signals.getOutputSignals()) == len(first) > 0, "a second sync replaces, never doubles"
    assert all(type(s) is api.ValueOutputSignal for s in first)
    assert outputs_by_source()[ANGLE] == pytest.approx([0.6])
    api.Signals.clearOutputSignals()
    assert api.Signals.getOutputSignals() == [] and first[0].source() is not None
    assert api.Signals.sendOutputSignal(first[0]) and api.Signals.sendOutputSignal(None)
    again = api.Signals.getOutputSignals()
    assert again[0].source().getName() == first[0].source().getName() and again[1] is None


def test_targets_and_sources_take_the_class_of_a_module_that_presents_it():
    # In a fresh interpreter, so that the three-dimensional mechanics module is loaded first.
    code = f"""
import Mech3DPy, KynPy, QuarnKynPyApi as api
text = open({os.path.join(TOP, "examples", "robot.quarn")!r}).read() + {DRIVEN_ARM!r}
result = api.load_quarn_string(KynPy.Simulation(), text, {BUNDLES!r})
signal = api.RealInputSignal(1.0, result.quarn_object().getDynamic("speed_in").asObject())
api.Signals.sendInputSignal(signal)
api.OutputSignalListener(result.assembly(), result.quarn_object()).syncOutputSignals()
(popped,) = api.Signals.popInputSignals()
print(type(popped.target()).__name__, type(api.Signals.getOutputSignals()[0].source()).__name__)
"""
    run = run_python(code)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["Signals_RotationalVelocityMotorVelocityInput", "Signals_HingeAngleOutput"]


@pytest.mark.parametrize("make, error", [
    (lambda r: api.InputSignalListener(None), ValueError),
    (lambda r: api.OutputSignalListener(None, r.quarn_object()), ValueError),
    (lambda r: api.OutputSignalListener(r.assembly(), None), ValueError),
    (lambda r: api.RealInputSignal(1.0, None), ValueError),
    (lambda r: api.RealInputSignal(1.0, r.quarn_object()), ValueError),
    (lambda r: api.BoolInputSignal(True, r.quarn_object()), ValueError),
    (lambda r: api.RealInputSignal(1.0, "DrivenArm.speed_in"), TypeError),
    (lambda r: api.InputSignalListener(r.quarn_object()), TypeError),
])
def test_refused_arguments_raise(make, error):
    _, result = load_driven_arm()
    with pytest.raises(error):
        make(result)


def test_the_listeners_priorities():
    assert (api.InputSignalListener.RECOMMENDED_PRIO, api.InputSignalListener.SEND_SIGNAL_PRIO,
            api.OutputSignalListener.RECOMMENDED_PRIO) == (99, 100, 100)
    assert (api.InputSignalListener_RECOMMENDED_PRIO, api.InputSignalListener_SEND_SIGNAL_PRIO,
            api.OutputSignalListener_RECOMMENDED_PRIO) == (99, 100, 100)


def test_an_input_listener_called_from_python_applies_and_one_added_late_drops_the_waiting_signals():
    simulation, result = load_driven_arm()
    listener = api.InputSignalListener(result.assembly())
    motor = result.assembly().getConstraint("DrivenArm.shoulder.mate").getMotor1D()
    api.Signals.sendInputSignal(api.RealInputSignal(1.75, speed_input(result)))
    api.Signals.sendInputSignal(api.RealInputSignal(-0.25, speed_input(result)))
    listener.preCollide(0.0)
    assert api.Signals.popInputSignals() == []
    assert motor.getSpeed() == -0.25, "the last of two signals to one motor wins"
    # Signals that wait when a listener is added were sent too late for their step.
    api.Signals.sendInputSignal(api.RealInputSignal(3.0, speed_input(result)))
    assert simulation.add(listener, api.InputSignalListener.RECOMMENDED_PRIO)
    assert api.Signals.popInputSignals() == [] and motor.getSpeed() == -0.25


def test_a_simulation_keeps_the_listeners_python_let_go():
    simulation, result = load_driven_arm()
    simulation.add(api.OutputSignalListener(result.assembly(), result.quarn_object()), 100)
    gc.collect()
    simulation.stepForward()
    assert ANGLE in outputs_by_source()


class SpeedSender(kyn.StepEventListener):
    """Sends the speed to the motor's input in every pre-collide event."""

    def __init__(self, target, speed):
        super().__init__(kyn.StepEventListener.PRE_COLLIDE)
        self.target, self.speed = target, speed

    def preCollide(self, time):
        api.Signals.sendInputSignal(api.RealInputSignal(self.speed, self.target))


@pytest.mark.parametrize("speed", [-0.5, 0.3])
def test_the_robot_examples_shoulder_turns_at_the_speed_sent_from_python(speed):
    simulation, result = load_driven_arm()
    simulation.add(api.InputSignalListener(result.assembly()), api.InputSignalListener.RECOMMENDED_PRIO)
    outputs = api.OutputSignalListener(result.assembly(), result.quarn_object())
    simulation.add(outputs, api.OutputSignalListener.RECOMMENDED_PRIO)
    simulation.add(SpeedSender(speed_input(result), speed), api.InputSignalListener.SEND_SIGNAL_PRIO)
    outputs.syncOutputSignals()
    (start,) = outputs_by_source()[ANGLE]
    steps = round(1.0 / simulation.getTimeStep())
    for _ in range(steps):
        simulation.stepForward()
    (end,) = outputs_by_source()[ANGLE]
    expected = speed * steps * simulation.getTimeStep()
    assert end - start == pytest.approx(expected, rel=0.01)
    assert math.isclose(start, 0.6, abs_tol=0.01)


def test_the_example_prints_the_shoulder_turning_at_its_speed():
    example = subprocess.run([sys.executable, os.path.join(TOP, "examples", "drive_robot.py"), "0.25"],
                             capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=MODULE_DIR))
    assert example.returncode == 0, example.stderr
    lines = example.stdout.split()
    assert lines[0] == "time,angle" and len(lines) == 11
    time, angle = map(float, lines[-1].split(","))
    assert (time, angle) == (pytest.approx(2.0), pytest.approx(0.6 + 0.25 * 2.0, rel=0.01))


# A scene of robots: `arm` has an input with two controls (a linear speed is none) and an output, `viewer` an output only,
# `cart` an input only; `loose` is a robot input outside any robot.
ROBOTS = """
OutputOnly is Robotics.Robots.Robot:
    output is Robotics.Signals.RobotOutput
InputOnly is Robotics.Robots.Robot:
    input is Robotics.Signals.RobotInput
Arm is Robotics.Robots.Robot:
    elbow is Physics3D.Signals.HingeAngleOutput
    speed is Physics3D.Signals.RotationalVelocityMotorVelocityInput
    push is Physics3D.Signals.ForceMotorForceInput
    slide is Physics3D.Signals.LinearVelocityMotorVelocityInput
    input is Robotics.Signals.RobotInput:
        targets: [speed, slide, push]
    output is Robotics.Signals.RobotOutput:
        joint_sources: [elbow]
Scene is Physics3D.System:
    arm is Arm
    viewer is OutputOnly
    cart is InputOnly
    loose is Robotics.Signals.RobotInput
"""


def test_robots_are_found_with_their_short_names_inputs_and_outputs():
    scene = api.parse_and_evaluate_string(BUNDLES, ROBOTS, "Scene").quarn_object()
    assert sorted((name, i.getName()) for name, i in api.createRobotInputList(scene)) == [
        ("arm", "Scene.arm.input"), ("cart", "Scene.cart.input")]
    handshake = api.createRobotInputOutputList(scene)
    named = lambda o: o.getName() if o is not None else None
    assert sorted((n, named(i), named(o)) for n, i, o in handshake[:2]) == [
        ("arm", "Scene.arm.input", "Scene.arm.output"), ("cart", "Scene.cart.input", None)]
    assert [(n, named(i), named(o)) for n, i, o in handshake[2:]] == [("viewer", None, "Scene.viewer.output")]
    arm_input = scene.getDynamic("arm").asObject().getDynamic("input").asObject()
    names, kinds = api.get_inputs(arm_input)
    assert (names, kinds) == (["Scene.arm.speed", "Scene.arm.push"], [1, 12]), "angular velocity, force"
    assert api.get_inputs(None) == ([], []) and api.createRobotInputList(None) == []
    with pytest.raises(ValueError, match="is not a robot input"):
        api.get_inputs(scene)


@pytest.mark.parametrize("name, short", [
    ("scene.arm.robot", "robot"), ("robot", "robot"), (".robot", ".robot"), ("robot.", "robot."), ("a.b.", "b."),
])
def test_short_robot_names(name, short):
    assert api.strip_prefix_from_name(name) == short
