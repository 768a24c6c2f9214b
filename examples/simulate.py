"""Loads a model into a simulation of the physics layer and steps it for two seconds, printing
where each body is every 0.2 s as CSV lines "time,body,x,y,z" (bodies in assembly order, those of
nested systems too). The model file is the first argument (default: the robot example).

Run it with the built modules on the path:  ./run python examples/simulate.py [MODEL]

What it prints for the robot: a header, then one line per body at time 0 and every 0.2 s, the
positions that `./run` prints, without their orientations (the arm swings down under gravity):

    time,body,x,y,z
    0.0,Arm.base,0.0,0.0,0.05
    0.0,Arm.upper,0.1129284946790071,1.55133137527416e-17,0.2650671229819357
    0.0,Arm.tool,0.25408911302776593,-7.611734651884705e-17,0.4714010267093553
    0.2,Arm.base,0.0,0.0,0.05
    ...

A model with errors prints them (in bold red, as the load does) and exits with status 1.
"""
import os
import sys

import KynPy
import QuarnKynPyApi

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLES = os.path.join(HERE, "..", "bundles")
STEPS = 120  # two seconds at the default step of 1/60 s
EVERY = 12   # print every 0.2 s


def bodies_of(assembly):
    """The assembly's bodies, then those of its sub-assemblies, depth first."""
    bodies = list(assembly.getRigidBodies())
    for part in assembly.getAssemblies():
        bodies += bodies_of(part)
    return bodies


def main(argv):
    model = argv[1] if len(argv) > 1 else os.path.join(HERE, "robot.quarn")
    simulation = KynPy.Simulation()
    result = QuarnKynPyApi.load_quarn_file(simulation, model, BUNDLES)
    if result.errors():
        return 1  # the load printed them
    simulation.add(result.assembly())
    bodies = bodies_of(result.assembly())

    def show(step):
        # The time as `quarn simulate` writes it: the step count times the step.
        time = step * simulation.getTimeStep()
        for body in bodies:
            p = body.getPosition()
            print(f"{time!r},{body.getName()},{p.x()!r},{p.y()!r},{p.z()!r}")

    print("time,body,x,y,z")
    show(0)
    for step in range(1, STEPS + 1):
        simulation.stepForward()
        if step % EVERY == 0:
            show(step)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
