"""Loading models from Python: the load functions with their arguments and errors, the Result
and what it keeps alive, the load after the layer was shut down, and the robot example stepped
from Python against the command line's simulation."""
import ast
import gc
import os
import subprocess
import sys

import pytest

import KynPy as kyn
import QuarnKynPyApi as api

from conftest import MODULE_DIR, TEST_MODULE_DIR, exported_symbols

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUNDLES = os.path.join(TOP, "bundles")

RED_BOLD, RESET = "\x1b[1m\x1b[38;2;255;000;000m", "\x1b[0m"

TWO_BODIES = """
Pendulum is Physics3D.System:
    anchor is Physics3D.Bodies.RigidBody:
        inertia.mass: 2
        shell is Physics3D.Charges.Box:
            size: Math.Vec3.fromXYZ(0.2, 0.2, 0.2)
    bob is Physics3D.Bodies.RigidBody:
        inertia.mass: 1
        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)
        shell is Physics3D.Charges.Sphere:
            radius: 0.1
"""


def test_extension_exports_its_init_and_the_library_beside_it_the_registration_functions_of_the_standard_bundles():
    bundles = ["Math", "Physics", "Physics1D", "Physics3D", "DriveTrain", "Robotics", "Simulation", "Vehicles",
               "Terrain", "Visuals", "Urdf"]
    assert exported_symbols("_QuarnKynPyApi") == {"PyInit__QuarnKynPyApi"}
    assert {f"{b}_register_factories" for b in bundles} <= exported_symbols("libquarnkyn")


def test_a_loaded_model_gives_its_bodies_in_the_result_assembly():
    simulation = kyn.Simulation()
    result = api.load_quarn_string(simulation, TWO_BODIES, BUNDLES)
    assert list(result.errors()) == []
    assembly = result.assembly()
    assert isinstance(assembly, kyn.Assembly)
    assert sorted(body.getName() for body in assembly.getRigidBodies()) == ["Pendulum.anchor", "Pendulum.bob"]
    assert assembly.getRigidBody("Pendulum.bob").getPosition().z() == 1
    assert result.quarn_object().getName() != "" and result.quarn_to_kyn_mapper().getSimulation() is not None
    assert simulation.add(assembly)
    simulation.stepForward()
    assert assembly.getRigidBody("Pendulum.bob").getPosition().z() < 1


@pytest.fixture
def quiet_log():
    """The log off (it writes to standard output too), and back at its default level after."""
    api.set_log_level("off")
    yield
    api.set_log_level("info")


def test_a_syntax_error_gives_the_empty_object_its_error_and_a_plain_line_off_a_terminal(capfd, quiet_log):
    result = api.load_quarn_string(kyn.Simulation(), "Broken is Physics3D.System:\n    x is\n", BUNDLES)
    out, _ = capfd.readouterr()
    errors = list(result.errors())
    assert errors and all(e.getSourceId() == "<no file>" for e in errors)
    assert result.quarn_object().getName() == "" and result.assembly().getRigidBodies() == []
    assert out == "".join(str(e) + "\n" for e in errors)
    assert str(errors[0]).startswith(f"<no file>:{errors[0].getLine()}:{errors[0].getColumn()} ")


# Evaluation reports these last value first.
ERRORS_IN_REVERSE = """
Broken is Physics3D.System:
    a is Bool: true + true
    b is Bool: false + false
    c is Bool: true + false
"""


def printed_by_child(code, tty):
    """What a Python child prints on standard output running `code`, through a terminal or a pipe."""
    import pty
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([MODULE_DIR, TEST_MODULE_DIR]))
    program = ["import KynPy as kyn, QuarnKynPyApi as api", "api.set_log_level('off')", code]
    if not tty:
        return subprocess.run([sys.executable, "-c", "\n".join(program)], capture_output=True, text=True, env=env,
                              timeout=120).stdout
    primary, secondary = pty.openpty()
    child = subprocess.Popen([sys.executable, "-c", "\n".join(program)], stdout=secondary,
                             stderr=subprocess.DEVNULL, env=env)
    os.close(secondary)
    chunks = []
    while True:
        try:
            chunk = os.read(primary, 4096)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    child.wait(timeout=120)
    os.close(primary)
    return b"".join(chunks).decode().replace("\r\n", "\n")


def test_errors_are_printed_in_list_order_bold_red_only_on_a_terminal():
    code = f"api.load_quarn_string(kyn.Simulation(), {ERRORS_IN_REVERSE!r}, {BUNDLES!r})"
    lines = [f"<no file>:{line}:16 Missing implementation (or registration)" for line in (5, 4, 3)]
    assert printed_by_child(code, tty=False) == "".join(line + "\n" for line in lines)
    assert printed_by_child(code, tty=True) == "".join(RED_BOLD + line + "\n" + RESET for line in lines)


WRONG_READER = """
Probe:
    port is Physics.Signals.Output
    rpy is Physics.Signals.ValueOutputSignal: Physics.Signals.ValueOutputSignal.fromRPY(Math.Vec3.fromXYZ(0, 0, 1), port)
    wrong is Math.Vec3: rpy.asPosition3D()
"""


def test_a_failing_native_logs_its_reason_once_at_error_level_after_its_error():
    code = f"api.set_log_level('info')\napi.load_quarn_string(kyn.Simulation(), {WRONG_READER!r}, {BUNDLES!r})"
    lines = printed_by_child(code, tty=False).splitlines()
    error = "<no file>:5:25 Missing implementation (or registration)"
    assert error in lines, lines
    reasons = [line for line in lines if "Value is not a Physics::Signals::Position3DValue!" in line]
    assert len(reasons) == 1 and "error" in reasons[0], lines
    assert lines.index(reasons[0]) == lines.index(error) + 1, lines


def test_a_missing_model_file_is_an_error_of_the_result_a_missing_bundle_directory_raises(tmp_path, capfd, quiet_log):
    result = api.load_quarn_file(kyn.Simulation(), str(tmp_path / "missing.quarn"), BUNDLES)
    assert [e.getErrorCode() for e in result.errors()] == [30009]
    capfd.readouterr()
    with pytest.raises(RuntimeError, match="No such file or directory"):
        api.load_quarn_file(kyn.Simulation(), str(tmp_path / "missing.quarn"), str(tmp_path / "no_bundles"))


@pytest.mark.parametrize("step", [-1.0, 0.0, float("nan"), float("inf")])
def test_a_time_step_that_is_not_positive_and_finite_is_refused_when_set(step):
    simulation = kyn.Simulation()
    simulation.setTimeStep(0.01)
    with pytest.raises(ValueError, match="time step"):
        simulation.setTimeStep(step)
    assert simulation.getTimeStep() == 0.01


@pytest.mark.parametrize("extra", [(), ("",), ("", "")])
def test_three_to_five_positional_arguments(extra):
    result = api.load_quarn_string(kyn.Simulation(), TWO_BODIES, BUNDLES, *extra)
    assert len(result.assembly().getRigidBodies()) == 2


def test_keyword_arguments_are_refused():
    with pytest.raises(TypeError):
        api.load_quarn_string(kyn.Simulation(), TWO_BODIES, bundle_paths=BUNDLES)


@pytest.mark.parametrize("paths, message", [
    ("no/such/bundles", 'No such file or directory "no/such/bundles" '),
    (BUNDLES + ":", "filesystem error"),
    ("", "filesystem error"),
])
def test_bundle_paths_that_name_nothing_raise(paths, message, capfd):
    with pytest.raises(RuntimeError) as raised:
        api.load_quarn_string(kyn.Simulation(), TWO_BODIES, paths)
    assert str(raised.value).startswith(message)
    assert capfd.readouterr().out == ""


def test_the_assembly_lives_while_the_simulation_or_the_result_holds_it():
    simulation = kyn.Simulation()
    result = api.load_quarn_string(simulation, TWO_BODIES, BUNDLES)
    simulation.add(result.assembly())
    body = result.assembly().getRigidBody("Pendulum.bob")
    del result
    gc.collect()
    (assembly,) = simulation.getAssemblies()
    assert assembly.getRigidBody("Pendulum.bob").getName() == "Pendulum.bob"
    simulation.remove(assembly)
    del assembly
    gc.collect()
    # Neither holds it now: the body that Python kept is no longer in any assembly.
    assert body.getAssembly() is None


def test_a_load_after_shutdown_reports_error_3():
    kyn.shutdown()
    try:
        result = api.load_quarn_string(kyn.Simulation(), TWO_BODIES, BUNDLES)
    finally:
        kyn.init()
    assert [(e.getErrorCode(), e.getLine(), e.getColumn()) for e in result.errors()] == [(3, 0, 0)]


def test_parse_and_evaluate_string_gives_the_object_and_the_errors():
    parsed = api.parse_and_evaluate_string(BUNDLES, TWO_BODIES, "")
    assert parsed.quarn_object().getName() != "" and list(parsed.errors()) == []
    missing = api.parse_and_evaluate_string(BUNDLES, TWO_BODIES, "NoSuchModel")
    assert missing.quarn_object() is None and len(missing.errors()) > 0


def test_set_log_level_refuses_an_unknown_name():
    with pytest.raises(RuntimeError, match="^warning is not a valid loglevel$"):
        api.set_log_level("warning")
    api.set_log_level("warn")


def rows(text):
    """The CSV lines time,body,x,y,z of a simulation as tuples of floats and names."""
    lines = text.strip().split("\n")[1:]
    return [(float(t), name, float(x), float(y), float(z)) for t, name, x, y, z, *_ in (l.split(",") for l in lines)]


def test_the_robot_stepped_from_python_is_where_the_command_line_puts_it():
    robot = os.path.join(TOP, "examples", "robot.quarn")
    python = subprocess.run([sys.executable, os.path.join(TOP, "examples", "simulate.py"), robot], capture_output=True,
                            text=True, env=dict(os.environ, PYTHONPATH=MODULE_DIR))
    assert python.returncode == 0, python.stderr
    quarn = subprocess.run([os.path.join(MODULE_DIR, "..", "bin", "quarn"), "simulate", robot, "--duration", "2",
                            "--every", "12"], capture_output=True, text=True)
    assert quarn.returncode == 0, quarn.stderr
    assert len(rows(python.stdout)) == 33
    assert rows(python.stdout) == rows(quarn.stdout)


def test_the_simulate_example_prints_what_its_docstring_shows():
    example = os.path.join(TOP, "examples", "simulate.py")
    with open(example) as source:
        docstring = ast.get_docstring(ast.parse(source.read()))
    shown = [line.strip() for line in docstring.split("\n") if line.startswith("    ")]
    assert shown[-1] == "..."
    printed = subprocess.run([sys.executable, example], capture_output=True, text=True,
                             env=dict(os.environ, PYTHONPATH=MODULE_DIR))
    assert printed.returncode == 0, printed.stderr
    assert printed.stdout.split("\n")[:len(shown) - 1] == shown[:-1]


def test_the_shape_cache_keeps_shapes_by_uuid():
    cache = api.KynCache()
    box = kyn.Box(kyn.Vec3(1, 2, 3))
    box.setLocalTransform(kyn.AffineMatrix4x4.translate(kyn.Vec3(0, 0, 5)))
    key = str(box.getUuid())
    cache.writeCollisionShape(box)
    del box
    shape = cache.readCollisionShape(key)
    assert type(shape) is kyn.Box and list(shape.getHalfExtents()) == [1, 2, 3]
    same, transform = cache.readCollisionShapeAndTransform(key)
    assert str(same.getUuid()) == key and list(transform.getTranslate()) == [0, 0, 5]
    assert cache.readCollisionShape("0" * 36) is None and cache.readCollisionShapeAndTransform("x") is None
    assert not cache.isConsumed(key)
    cache.flagAsConsumed(key)
    assert cache.isConsumed(key) and cache.readCollisionShape(key) is not None


def test_plugins_turn_their_files_into_model_source_and_register_on_a_context():
    urdf = os.path.join(TOP, "tests", "fixtures", "urdf", "arm.urdf")
    with open(os.path.join(TOP, "tests", "fixtures", "urdf", "arm.out")) as expected:
        assert api.parseWithPlugin(api.UrdfPlugin(), urdf) == expected.read()
    cache = api.KynCache()
    plugin = api.KynPlugin(cache)
    assert not plugin.keyShouldBeSource() and api.UrdfPlugin().keyShouldBeSource()
    context = api.QuarnContext(BUNDLES)
    assert api.register_bundles(context) is None
    assert api.register_plugins(context) is None and api.register_plugins(context, cache) is None
    with pytest.raises(RuntimeError, match='^No such file or directory "nowhere" $'):
        api.QuarnContext("nowhere")


def test_a_result_made_in_python_holds_its_assembly():
    assembly = kyn.Assembly()
    assembly.setName("made here")
    result = api.Result(assembly, None, [], None)
    del assembly
    gc.collect()
    assert result.assembly().getName() == "made here"
    assert result.quarn_object() is None and list(result.errors()) == [] and result.quarn_to_kyn_mapper() is None


def test_a_mapper_made_in_python_maps_an_evaluated_model_and_finds_what_it_made():
    simulation = kyn.Simulation()
    root = api.parse_and_evaluate_string(BUNDLES, TWO_BODIES, "").quarn_object()
    mapper = api.QuarnToKynMapper(simulation, "<python>")
    assert mapper.getPowerLine() is None and mapper.getKynCache() is None
    assembly = mapper.mapObject(root)
    bob = root.getDynamic("bob").asObject()
    assert mapper.lookupKynRigidBody(bob).getName() == "Pendulum.bob"
    assert mapper.lookupKynRigidBody(root) is None and mapper.getKynTerrainFor(bob) is None
    assert assembly.getRigidBody("Pendulum.bob").getUuid() == mapper.lookupKynRigidBody(bob).getUuid()
    assert type(mapper.getPowerLine()) is kyn.PowerLine and mapper.getPowerLine().getName() == "QuarnPowerLine"
    assert mapper.getErrorReporter().getErrorCount() == 0 and mapper.getSimulation() is not None
    assert list(mapper.getTracks()) == [] and list(mapper.getEventListeners()) == []


def test_an_exported_assembly_loads_back_with_its_bodies_where_they_were():
    simulation = kyn.Simulation()
    loaded = api.load_quarn_file(simulation, os.path.join(TOP, "examples", "hinge.quarn"), BUNDLES)
    assert list(loaded.errors()) == []
    assembly = loaded.assembly()
    simulation.add(assembly)
    for _ in range(30):
        simulation.stepForward()
    mapper = api.KynToQuarnMapper(simulation, api.KynToQuarnTrimeshMode_INLINE)
    del simulation
    gc.collect()
    text = mapper.assemblyToQuarn(assembly)
    # The mapper starts each export afresh: a second one gives the same text.
    assert mapper.assemblyToQuarn(assembly) == text

    again = api.load_quarn_string(kyn.Simulation(), text, BUNDLES)
    assert list(again.errors()) == [], text
    # Each body comes back as a member of the root named by the body's own member name, so the
    # copy's bodies have the names of the original's.
    bodies = {body.getName(): body for body in assembly.getRigidBodies()}
    loaded_back = {body.getName(): body for body in again.assembly().getRigidBodies()}
    assert sorted(bodies) == ["Doorway.door", "Doorway.frame"]
    assert sorted(loaded_back) == sorted(bodies)
    before, after = bodies["Doorway.door"].getPosition(), loaded_back["Doorway.door"].getPosition()
    # The door has swung: the export wrote where it is now, not where the model put it.
    unstepped = api.load_quarn_file(kyn.Simulation(), os.path.join(TOP, "examples", "hinge.quarn"), BUNDLES)
    assert max(abs(a - b) for a, b in zip(before, unstepped.assembly().getRigidBody("Doorway.door").getPosition())) > 1e-3
    assert max(abs(a - b) for a, b in zip(before, after)) <= 1e-6


TINY_NUMBERS = """
Tiny is Physics3D.System:
    b is Physics3D.Bodies.RigidBody:
        inertia.mass: 1e-6
        inertia.tensor.e00: 5.7e-7
        inertia.tensor.e11: 5.7e-7
        inertia.tensor.e22: 5.7e-7
        grain is Physics3D.Charges.Sphere:
            radius: 4e-7
"""


def test_the_default_export_writes_numbers_that_read_back_exactly_and_names_that_do_not_grow():
    texts, simulation = [], kyn.Simulation()
    result = api.load_quarn_string(simulation, TINY_NUMBERS, BUNDLES)
    for _ in range(3):
        assert list(result.errors()) == [], texts
        texts.append(api.KynToQuarnMapper(simulation, api.KynToQuarnTrimeshMode_INLINE).assemblyToQuarn(result.assembly()))
        simulation = kyn.Simulation()
        result = api.load_quarn_string(simulation, texts[-1], BUNDLES)
    # Six digits where they are exact, the shortest exact text where they are not.
    assert "    radius: 4e-07\n" in texts[0] and "    inertia.tensor.e00: 5.7e-07\n" in texts[0], texts[0]
    assert "    inertia.mass: 0.000001\n" in texts[0], "six digits that read back as 1e-6"
    # The body keeps its own name, its geometry too: Tiny.b, never Tiny.Tiny_b.
    assert [body.getName() for body in result.assembly().getRigidBodies()] == ["Tiny.b"]
    assert "    b is b\n" in texts[0] and "    grain is grain\n" in texts[0], texts[0]
    assert texts[1] == texts[0] and texts[2] == texts[1]
    body = result.assembly().getRigidBody("Tiny.b")
    assert body.getMassProperties().getMass() == 1e-6
    assert body.getGeometries()[0].getShapes()[0].getRadius() == 4e-7


def test_ensure_unique_id_names_each_uuid_once_within_a_set_of_names():
    bodies = [kyn.RigidBody(), kyn.RigidBody()]
    first, second = (body.getUuid() for body in bodies)
    ids, names = api.EnsureUniqueId(), set()
    assert ids.ensureUniqueId("arm.base", first, names) == "arm_base" and names == {"arm_base"}
    # A name taken by another UUID gets that UUID appended; the set keeps the first.
    assert ids.ensureUniqueId("arm.base", second, names) == "arm_base_" + str(second) and names == {"arm_base"}
    assert ids.lookupId(first) == "arm_base"
    with pytest.raises(RuntimeError, match="^UUID " + str(first) + " used twice$"):
        ids.ensureUniqueId("other", first, names)
    with pytest.raises(TypeError, match="names must be a set of str"):
        ids.ensureUniqueId("other", first, ["arm_base"])
    ids.clear()
    with pytest.raises(RuntimeError, match="^UUID " + str(first) + " not found in names map$"):
        ids.lookupId(first)


def test_assembly_to_document_keeps_the_document_while_python_holds_it_and_prints_it():
    simulation = kyn.Simulation()
    loaded = api.load_quarn_file(simulation, os.path.join(TOP, "examples", "hinge.quarn"), BUNDLES)
    mapper = api.KynToQuarnMapper(simulation, api.KynToQuarnTrimeshMode_INLINE)
    document = mapper.assemblyToDocument(loaded.assembly())
    assert document.modelNames() == [
        "door", "leaf", "frame", "post", "hinge_motor", "hinge_spring", "hinge_range", "hinge", "Doorway"]
    del mapper, simulation
    gc.collect()
    assert str(document) == document.text()
    assert document.text().startswith("door is Physics3D.Bodies.RigidBody:\n")
    again = api.load_quarn_string(kyn.Simulation(), str(document), BUNDLES)
    assert list(again.errors()) == []
    with pytest.raises(ValueError, match="^assemblyToDocument needs an assembly, not None$"):
        api.KynToQuarnMapper(kyn.Simulation(), api.KynToQuarnTrimeshMode_INLINE).assemblyToDocument(None)


def test_a_running_scene_is_saved_to_a_scene_file_and_read_back_or_imported(tmp_path):
    simulation = kyn.Simulation()
    loaded = api.load_quarn_file(simulation, os.path.join(TOP, "examples", "hinge.quarn"), BUNDLES)
    simulation.add(loaded.assembly())
    for _ in range(30):
        simulation.stepForward()
    path = str(tmp_path / "doorway.kyn")
    assert kyn.kynIO.writeFile(path, simulation, loaded.assembly())
    assert kyn.kynIO.writeString(simulation, loaded.assembly()) == open(path).read()
    copy, read = kyn.Simulation(), kyn.Assembly()
    assert kyn.kynIO.readFile(path, copy, read)
    door, saved = read.getRigidBody("Doorway.door"), loaded.assembly().getRigidBody("Doorway.door")
    assert door.getPosition() == saved.getPosition() and door.getVelocity() == saved.getVelocity()
    assert copy.getTimeStep() == simulation.getTimeStep()
    # A model imports the saved scene as any model.
    imported = api.load_quarn_string(kyn.Simulation(), f'import "{path}" as Saved\n\nTop is Saved\n', BUNDLES)
    assert list(imported.errors()) == []
    assert imported.assembly().getRigidBody("Top.door") is not None
    # A read is all or nothing and says why it failed; so does a write.
    untouched = kyn.Assembly()
    with pytest.raises(RuntimeError, match="JSON"):
        kyn.kynIO.readString("not a scene", kyn.Simulation(), untouched)
    assert list(untouched.getRigidBodies()) == []
    with pytest.raises(RuntimeError, match="^Could not write the scene file "):
        kyn.kynIO.writeFile(str(tmp_path / "no" / "such" / "dir.kyn"), simulation, loaded.assembly())
    with pytest.raises(ValueError, match="needs an assembly"):
        kyn.kynIO.writeString(simulation, None)


def test_the_exporter_names_parts_offers_its_mesh_modes_and_refuses_what_is_no_assembly():
    assert [api.KynToQuarnTrimeshMode_OBJ_EXPORT, api.KynToQuarnTrimeshMode_INLINE,
            api.KynToQuarnTrimeshMode_CACHED] == [0, 1, 2]
    uuid = kyn.Uuid()
    assert api.KynToQuarnMapper.nameOrUuid("Doorway.door", uuid) == "Doorway_door"
    assert api.KynToQuarnMapper.nameOrUuid("", uuid) == str(uuid)
    assert api.KynToQuarnMapper.nameWithIndexOrUuid("door.shell", 2, uuid) == "door_shell_2"
    assert api.KynToQuarnMapper.nameWithIndexOrUuid("", 2, uuid) == str(uuid)
    for mapper in (api.KynToQuarnMapper(kyn.Simulation(), api.KynToQuarnTrimeshMode_CACHED, 3),
                   api.KynToQuarnMapper("/tmp", True)):
        with pytest.raises(ValueError, match="^assemblyToQuarn needs an assembly, not None$"):
            mapper.assemblyToQuarn(None)
    with pytest.raises(TypeError):
        api.KynToQuarnMapper(kyn.Simulation(), api.KynToQuarnTrimeshMode_INLINE).assemblyToQuarn("Doorway")
