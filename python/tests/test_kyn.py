"""The physics layer's module: imported alone, counted objects shared between Python and the
layer, results typed by their class, values, and step listeners written in Python."""
import gc
import weakref

import pytest

import KynPy as kyn

from conftest import exported_symbols, run_python


def test_extension_imports_alone_and_exports_only_its_init():
    result = run_python("import _KynPy, sys; print(sorted(n for n in sys.modules if 'Py' in n))")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "['_KynPy']"
    assert exported_symbols("_KynPy") == {"PyInit__KynPy"}


def test_an_object_lives_while_python_or_the_layer_holds_it():
    assembly = kyn.Assembly()
    body = kyn.RigidBody("arm")
    assert body.getReferenceCount() == 1
    assert assembly.add(body)
    assert body.getReferenceCount() == 2
    del body
    gc.collect()
    (held,) = assembly.getRigidBodies()
    assert held.getName() == "arm" and held.getReferenceCount() == 2
    # The reverse: the body outlives the assembly that Python let go, and no longer names it.
    assert held.getAssembly().getName() == ""
    del assembly
    gc.collect()
    assert held.getAssembly() is None and held.getReferenceCount() == 1


def test_results_take_their_dynamic_class():
    a, b = kyn.RigidBody("a"), kyn.RigidBody("b")
    assembly = kyn.Assembly()
    for joint in (kyn.Hinge(a, kyn.Frame(), b, kyn.Frame()), kyn.Prismatic(a, kyn.Frame(), b, kyn.Frame()),
                  kyn.LockJoint(a, kyn.Frame(), None, kyn.Frame())):
        assembly.add(joint)
    assert [type(c) for c in assembly.getConstraints()] == [kyn.Hinge, kyn.Prismatic, kyn.LockJoint]
    shapes = [kyn.Box(kyn.Vec3(1, 1, 1)), kyn.Sphere(0.5), kyn.Cylinder(0.1, 1), kyn.Capsule(0.1, 1)]
    for shape in shapes:
        geometry = kyn.Geometry(shape)
        assert type(geometry.getShape()) is type(shape)
    power_line = kyn.PowerLine()
    assembly.add(power_line)
    assert type(assembly.getAssemblies()[0]) is kyn.PowerLine
    assert assembly.getAssembly("none") is None


def test_values_and_names():
    v = kyn.Vec3(1, 2, 3)
    assert list(v + v) == [2, 4, 6] and (v * 2)[2] == 6 and v.dot(v) == 14
    assert kyn.Quat(3.141592653589793 / 2, kyn.Vec3.Z_AXIS()).rotate(kyn.Vec3.X_AXIS()).y() == pytest.approx(1)
    m = kyn.AffineMatrix4x4.translate(kyn.Vec3(4, 5, 6))
    assert (m[3, 0], m[3, 2]) == (4, 6) and list(m.getTranslate()) == [4, 5, 6]
    with pytest.raises(RuntimeError, match="index out of range"):
        m[4, 0]
    body = kyn.RigidBody()
    body.setName("wheel")
    assert body.getName() == "wheel" and isinstance(body.getName(), str)
    with pytest.raises(TypeError):
        body.setName(3)
    text = str(body.getUuid())
    assert len(text) == 36 and text.count("-") == 4
    assert str(kyn.Uuid.fromString(text)) == text and kyn.Uuid.fromString("no uuid") is None
    simulation = kyn.Simulation()
    simulation.stepForward()
    assert simulation.getTimeStamp() == pytest.approx(1 / 60) and isinstance(simulation.getTimeStamp(), float)


class Recorder(kyn.StepEventListener):
    def __init__(self, log, label, mask=kyn.StepEventListener.POST_STEP):
        super().__init__(mask)
        self.log, self.label = log, label

    def post(self, time):
        self.log.append((self.label, time))


def test_python_listeners_run_by_priority_and_live_while_the_simulation_holds_them():
    log = []
    simulation = kyn.Simulation()
    simulation.add(Recorder(log, "low"), 99)
    simulation.add(Recorder(log, "high"), 100)
    gc.collect()
    simulation.stepForward()
    assert [label for label, _ in log] == ["high", "low"]
    assert log[0][1] == simulation.getTimeStamp()

    listener = Recorder(log, "taken off")
    gone = weakref.ref(listener)
    simulation.add(listener)
    simulation.remove(listener)
    del listener
    gc.collect()
    assert gone() is None

    kept = Recorder(log, "kept")
    alive = weakref.ref(kept)
    simulation.add(kept)
    del kept
    gc.collect()
    assert alive() is not None
    del simulation
    gc.collect()
    assert alive() is None


def test_an_exception_in_a_python_listener_leaves_the_step():
    class Failing(kyn.StepEventListener):
        def post(self, time):
            raise ValueError("listener failed")

    simulation = kyn.Simulation()
    simulation.add(Failing())
    with pytest.raises(ValueError, match="listener failed"):
        simulation.stepForward()


def test_none_is_refused_as_the_object_of_a_call():
    with pytest.raises(ValueError, match="invalid null reference in method 'RigidBody_getPosition'"):
        kyn.RigidBody.getPosition(None)


def test_meshes_are_made_from_python_sequences():
    corners = [kyn.Vec3(0, 0, 0), kyn.Vec3(1, 0, 0), kyn.Vec3(0, 1, 0), kyn.Vec3(0, 0, 1)]
    tetrahedron = [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3]
    mesh = kyn.TrimeshReaderWriter.createTrimesh(corners, tetrahedron)
    assert type(mesh) is kyn.Trimesh and mesh.getNumTriangles() == 4 and list(mesh.getIndices()) == tetrahedron
    hull = kyn.ConvexReaderWriter.createConvex(corners)
    assert type(hull) is kyn.Convex and hull.getVolume() == pytest.approx(1 / 6)
    assert kyn.ConvexReaderWriter.createConvex(corners[:3]) is None
    assert kyn.TrimeshReaderWriter.createTrimesh("/no/such/mesh.obj") is None


def test_mass_properties_and_bulk_values_keep_their_owner_alive():
    body = kyn.RigidBody("arm")
    body.getMassProperties().setMass(3)
    properties = body.getMassProperties()
    material = kyn.Material("steel")
    bulk = material.getBulkMaterial()
    owners = weakref.ref(body), weakref.ref(material)
    del body, material
    gc.collect()
    assert all(owner() is not None for owner in owners)
    assert properties.getMass() == 3 and bulk.getDensity() > 0


def test_a_program_may_end_while_its_simulation_holds_a_python_listener():
    script = """
import KynPy as kyn

class Steps(kyn.StepEventListener):
    def post(self, time):
        print("step")

simulation = kyn.Simulation()
simulation.add(Steps())
simulation.stepForward()
"""
    run = run_python(script)
    assert (run.returncode, run.stdout, run.stderr) == (0, "step\n", "")
