"""How much energy undamped mechanisms lose to the step, at 1/60 s and at 1/1000 s.

Each mechanism is an imported robot description of tests/fixtures/urdf_robots, held at its root
and let go limp from its imported pose, with nothing to damp it (an import takes no joint damping
nor friction): the double pendulum, the six-axis arm (serial_arm, shaped like a UR5, its joints
free to turn a whole turn or more) and the arm with a hand (branching_hand, shaped like a Panda).
Its mechanical energy (potential in the simulation's gravity, kinetic of each moving link's
centre of mass and of its turning) would stay what it was at the release; printed per mechanism
and step: its energy of motion (the largest kinetic energy of the run, J), the share of it lost
after 1 s and after the whole run, and that share per second of the run. The Panda-like arm runs
onto its joints' stops within its first second, at either step, and rests there: its loss is the
stops' (a range's stop takes the speed it stops), not the step's.

    ./run python benchmarks/energy_loss.py [--duration SECONDS]
"""
import argparse
import os

import KynPy
import QuarnKynPyApi

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..")
ROBOTS = os.path.join(TOP, "tests", "fixtures", "urdf_robots")
BUNDLES = os.path.join(TOP, "bundles")

# (label, description, its robot's name, its root link)
MECHANISMS = [
    ("double pendulum", "double_pendulum.urdf", "double_pendulum", "world"),
    ("UR5-like arm", "serial_arm.urdf", "serial_arm", "base_link"),
    ("Panda-like arm", "branching_hand.urdf", "branching_hand", "world"),
]


def held_robot(description, name, root):
    """Model text importing the description, its root held (a root named world holds itself)."""
    text = f'import "{os.path.realpath(os.path.join(ROBOTS, description))}"\n\nHeld is {name}'
    if root != "world":
        text += f":\n    kinematically_controlled: [{root}]"
    return text + "\n"


def bodies_of(assembly):
    bodies = list(assembly.getRigidBodies())
    for part in assembly.getAssemblies():
        bodies += bodies_of(part)
    return bodies


def energies(simulation, bodies):
    """The potential and kinetic energy of the moving bodies."""
    g = simulation.getUniformGravity()
    potential = kinetic = 0.0
    for body in bodies:
        if body.getMotionControl() != KynPy.RigidBody.DYNAMICS:
            continue
        properties = body.getMassProperties()
        m = properties.getMass()
        p, v = body.getCmPosition(), body.getVelocity()
        w = body.getCmFrame().transformVectorToLocal(body.getAngularVelocity())
        tensor = properties.getInertiaTensor()
        local = [w.x(), w.y(), w.z()]
        turning = sum(local[i] * tensor[i, j] * local[j] for i in range(3) for j in range(3))
        potential += -m * (g.x() * p.x() + g.y() * p.y() + g.z() * p.z())
        kinetic += 0.5 * m * (v.x() ** 2 + v.y() ** 2 + v.z() ** 2) + 0.5 * turning
    return potential, kinetic


def measure(text, step, duration):
    simulation = KynPy.Simulation()
    result = QuarnKynPyApi.load_quarn_string(simulation, text, BUNDLES)
    if list(result.errors()):
        raise SystemExit("the mechanism did not load")
    simulation.add(result.assembly())
    simulation.setTimeStep(step)
    bodies = bodies_of(result.assembly())
    start = sum(energies(simulation, bodies))
    steps = round(duration / step)
    largest_kinetic = after_one_second = 0.0
    for i in range(1, steps + 1):
        simulation.stepForward()
        potential, kinetic = energies(simulation, bodies)
        largest_kinetic = max(largest_kinetic, kinetic)
        if i == round(1 / step):
            after_one_second = potential + kinetic
    end = sum(energies(simulation, bodies))
    return largest_kinetic, start - after_one_second, start - end


def main():
    QuarnKynPyApi.set_log_level("critical")  # not the import's lines about the joints it leaves out
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--duration", type=float, default=5.0, help="seconds simulated (default 5)")
    duration = parser.parse_args().duration
    print("mechanism,step,motion J,lost in 1 s,lost in run,lost per s")
    for label, description, name, root in MECHANISMS:
        text = held_robot(description, name, root)
        for step, step_text in ((1 / 60, "1/60"), (1 / 1000, "1/1000")):
            motion, first, whole = measure(text, step, duration)
            print(f"{label},{step_text},{motion:.1f},{100 * first / motion:.1f}%,{100 * whole / motion:.1f}%,"
                  f"{100 * whole / motion / duration:.1f}%")


if __name__ == "__main__":
    main()
