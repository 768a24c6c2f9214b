"""The viewer from Python: the application with frame and keyboard listeners written in Python, its
reload callback, scene roots, a loaded model's visuals, the file watch, the viewer's keys, and
pictures of an example drawn by examples/view.py (on a virtual X display when there is no display;
skipped where none can be opened). The mapping's module itself stays free of OpenSceneGraph."""
import gc
import os
import shutil
import struct
import subprocess
import sys
import time
import weakref
import zlib

import pytest

import KynOsgPy as viewer
import KynPy as kyn
import QuarnKynPyApi as api
import QuarnKynViewerPy as model_viewer

from conftest import MODULE_DIR, exported_symbols, run_python

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUNDLES = os.path.join(TOP, "bundles")
VIEW = os.path.join(TOP, "examples", "view.py")
STEP = 1.0 / 60



def falling_cube(visuals):
    """A system with one body model whose visual geometries `visuals` declares (four spaces in)."""
    return ("Cube is Physics3D.Bodies.RigidBody:\n"
            "    shape is Physics3D.Charges.Box\n" + visuals + "\n"
            "Top is Physics3D.System:\n"
            "    cube is Cube\n")


def load(text):
    simulation = kyn.Simulation()
    result = api.load_quarn_string(simulation, text, BUNDLES)
    assert list(result.errors()) == []
    simulation.add(result.assembly())
    return simulation, result


@pytest.fixture
def quiet_log():
    api.set_log_level("off")
    yield
    api.set_log_level("info")


def test_the_viewer_modules_export_only_their_init():
    assert exported_symbols("_KynOsgPy") == {"PyInit__KynOsgPy"}
    assert exported_symbols("_QuarnKynViewerPy") == {"PyInit__QuarnKynViewerPy"}


def test_only_the_viewer_modules_load_openscenegraph():
    code = ("import {}\n"
            "print(sum('libosg' in line for line in open('/proc/self/maps')))")
    for module, loads in [("QuarnKynPyApi, KynPy", False), ("KynOsgPy", True), ("QuarnKynViewerPy", True)]:
        run = run_python(code.format(module))
        assert run.returncode == 0, run.stderr
        assert (int(run.stdout) > 0) == loads, module


def test_quarnkynpyapi_hands_out_the_viewer_names_importing_the_viewer_module_on_first_use():
    code = """
import sys
import QuarnKynPyApi as api
def osg(): return sum('libosg' in line for line in open('/proc/self/maps')) > 0
print(osg(), 'QuarnKynViewerPy' in sys.modules)
adapter = api.OsgTrelkAdapter
print(osg(), 'QuarnKynViewerPy' in sys.modules)
import QuarnKynViewerPy as v
names = ['addVisuals', 'addDeformableVisualUpdaters', 'add_file_changed_listener', 'FileChangedListener',
         'OsgTrelkAdapter', 'OsgTrelkInputListener', 'TrelkKeyboardEventListener']
print(all(getattr(api, n) is getattr(v, n) for n in names), all(n in dir(api) for n in names))
try:
    api.noSuchThing
except AttributeError as error:
    print(error)
"""
    run = run_python(code)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["False False", "True True", "True True",
                                       "module 'QuarnKynPyApi' has no attribute 'noSuchThing'"]


class Recorder(viewer.ExampleApplicationListener):
    """Records each frame's hooks with the time the application shows."""

    def __init__(self, events, name):
        super().__init__()
        self.events, self.name = events, name

    def preFrame(self, app):
        self.events.append((self.name, "pre", round(app.getTimeStamp() / STEP)))

    def postFrame(self, app):
        self.events.append((self.name, "post", round(app.getTimeStamp() / STEP)))


def test_python_frame_listeners_are_told_around_each_step_and_live_while_the_application_holds_them():
    events = []
    app = viewer.ExampleApplication()
    app.addListener(Recorder(events, "a"))
    app.addListener(Recorder(events, "b"))
    gc.collect()
    app.frame()
    assert events == [("a", "pre", 0), ("b", "pre", 0), ("a", "post", 1), ("b", "post", 1)]
    listeners = app.getListeners()
    assert [type(listener) for listener in listeners] == [Recorder, Recorder]

    # Without auto-stepping a frame steps only when a step was asked for.
    events.clear()
    app.setAutoStepping(False)
    app.frame()
    app.stepOnce()
    app.frame()
    assert [event for event in events if event[0] == "a"] == [("a", "pre", 1), ("a", "post", 1), ("a", "pre", 1),
                                                              ("a", "post", 2)]
    a, b = (weakref.ref(listener) for listener in listeners)
    assert app.removeListener(listeners[0]) and not app.removeListener(listeners[0])
    del listeners
    gc.collect()
    assert a() is None and b() is not None, "only the one the application holds lives"
    del app
    gc.collect()
    assert b() is None, "the application let its listener go"


def test_a_program_may_end_while_its_application_holds_python_listeners():
    script = """
import KynOsgPy as viewer
import KynPy as kyn

class Counter(viewer.ExampleApplicationListener):
    def preFrame(self, app):
        print("frame")

class Keys(kyn.GuiEventListener):
    def keyboard(self, key, modkeyMask, x, y, keyDown):
        return False

app = viewer.ExampleApplication()
app.addListener(Counter())
app.getSimulation().add(Keys(), 1)
app.frame()
"""
    run = run_python(script)
    assert (run.returncode, run.stdout, run.stderr) == (0, "frame\n", "")


def test_an_error_raised_in_a_python_hook_leaves_the_call_that_ran_it():
    class Failing(viewer.ExampleApplicationListener):
        def preFrame(self, app):
            raise ValueError("no frame today")

    app = viewer.ExampleApplication()
    failing = Failing()
    app.addListener(failing)
    with pytest.raises(ValueError, match="no frame today"):
        app.frame()
    app.removeListener(failing)
    app.frame()
    assert app.getTimeStamp() == pytest.approx(STEP)

    calls = []
    app.setReloadSceneCallback(lambda reloaded: calls.append(reloaded.getTimeStamp()))
    assert app.reloadScene() and calls == [pytest.approx(STEP)]
    app.setReloadSceneCallback(lambda reloaded: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        app.reloadScene()
    with pytest.raises(ValueError, match="callable"):
        app.setReloadSceneCallback(3)
    app.setReloadSceneCallback(None)
    assert not app.reloadScene()


def test_keys_go_to_python_keyboard_listeners_by_priority_then_to_the_application():
    seen = []

    class Keys(kyn.GuiEventListener):
        def __init__(self, name, taken):
            super().__init__()
            self.name, self.taken = name, taken

        def keyboard(self, key, modkeyMask, x, y, keyDown):
            seen.append((self.name, chr(key), keyDown))
            return keyDown and chr(key) == self.taken

    app = viewer.ExampleApplication()
    simulation = app.getSimulation()
    simulation.add(Keys("low", "b"), 1)
    simulation.add(Keys("high", "a"), 10)
    gc.collect()
    assert app.handleKey(ord("a"))
    assert app.handleKey(ord("b"))
    assert not app.handleKey(ord("a"), 0, 0, 0, False)
    assert seen == [("high", "a", True), ("high", "b", True), ("low", "b", True), ("high", "a", False),
                    ("low", "a", False)]
    app.setAutoStepping(False)
    assert app.handleKey(ord("r")) and app.handleKey(ord(" "))
    assert app.getAutoStepping()
    assert not app.handleKey(ord("q"))


def test_scene_roots_count_their_children_and_outlive_their_application():
    app = viewer.ExampleApplication()
    root = app.getSceneRoot()
    group = viewer.Group()
    assert group.getNumChildren() == 0 and root.getNumChildren() == 0
    assert root.addChild(group) and not root.addChild(None)
    assert root.getNumChildren() == 1 and root.getChild(0) is not None and root.getChild(1) is None
    geometry = kyn.Geometry(kyn.Box(kyn.Vec3(1, 2, 3)))
    visual = viewer.createVisual(geometry, group)
    assert isinstance(visual, viewer.MatrixTransform) and group.getNumChildren() == 1
    with pytest.raises(ValueError, match="scene root"):
        viewer.createVisual(geometry, None)
    del app
    gc.collect()
    assert root.getNumChildren() == 1
    assert root.removeChildren(0, 1) and root.getNumChildren() == 0


def test_a_loaded_model_gets_its_visuals_below_the_scene_root(capfd, quiet_log):
    simulation, result = load(falling_cube("    look is Visuals.Geometries.Box:\n"
                                           "        size: Math.Vec3.fromXYZ(2, 4, 6)\n"))
    cube = result.assembly().getRigidBody("Top.cube")
    mass = cube.getMassProperties().getMass()
    scene = viewer.Group()
    capfd.readouterr()
    assert model_viewer.addVisuals(result, scene)
    assert scene.getNumChildren() == 1
    assert [g.getEnableCollisions() for g in cube.getGeometries()] == [True, False]
    assert cube.getMassProperties().getMass() == mass
    assert capfd.readouterr().out == ""
    with pytest.raises(ValueError, match="scene root"):
        model_viewer.addVisuals(result, None)
    model_viewer.addDeformableVisualUpdaters(result, scene)
    assert scene.getNumChildren() == 1, "no deforming meshes"

    # Without visual geometries nothing; a relative mesh path is printed as the load prints errors.
    _, plain = load(falling_cube(""))
    assert not model_viewer.addVisuals(plain, scene)
    model_viewer.addContactGeometryVisuals(plain.assembly(), scene)
    assert scene.getNumChildren() == 2, "the body drawn by its contact geometry"
    _, meshed = load(falling_cube("    mesh is Visuals.Geometries.ExternalTriMeshGeometry:\n"
                                  "        path: \"meshes/part.obj\"\n"))
    capfd.readouterr()
    assert model_viewer.addVisuals(meshed, scene)
    assert capfd.readouterr().out == "Cube:3:5 Path meshes/part.obj is not absolute\n"


def test_the_file_watch_reloads_once_per_change_after_its_baseline(tmp_path):
    model = tmp_path / "model.quarn"
    model.write_text("Top is Physics3D.System\n")
    app = viewer.ExampleApplication()
    reloads = []
    app.setReloadSceneCallback(lambda reloaded: reloads.append(reloaded.getTimeStamp()))
    with pytest.raises(RuntimeError, match="File does not exist: " + str(tmp_path / "missing.quarn")):
        model_viewer.add_file_changed_listener(app, str(tmp_path / "missing.quarn"))
    with pytest.raises(ValueError):
        model_viewer.add_file_changed_listener(None, str(model))
    assert app.getListeners() == []
    model_viewer.add_file_changed_listener(app, str(model))
    assert len(app.getListeners()) == 1
    app.setAutoStepping(False)
    written = model.stat().st_mtime
    time.sleep(0.32)
    app.frame()  # the baseline
    assert reloads == []
    os.utime(model, (written + 10, written + 10))
    time.sleep(0.32)
    app.frame()
    app.frame()  # too early to poll again
    assert len(reloads) == 1
    # An older time is a change too; a listener made directly polls when its preFrame is called.
    direct = model_viewer.FileChangedListener(str(model))
    time.sleep(0.32)
    direct.preFrame(app)
    os.utime(model, (written - 100, written - 100))
    time.sleep(0.32)
    direct.preFrame(app)
    assert len(reloads) == 2


def test_the_viewer_keys_reload_switch_auto_stepping_and_leave_stepping_to_the_application():
    app = viewer.ExampleApplication()
    reloads = []
    app.setReloadSceneCallback(lambda reloaded: reloads.append(1))
    keys = model_viewer.TrelkKeyboardEventListener(app)
    assert keys.getName() == "SimulationListener"
    assert model_viewer.TrelkKeyboardEventListener.RECOMMENDED_PRIO == 99
    assert model_viewer.TrelkKeyboardEventListener_RECOMMENDED_PRIO == 99
    app.getSimulation().add(keys, model_viewer.TrelkKeyboardEventListener.RECOMMENDED_PRIO)
    assert not app.handleKey(ord("7")) and not app.handleKey(ord("N")) and len(reloads) == 2
    assert app.handleKey(ord("e")) and not app.getAutoStepping()
    assert keys.keyboard(ord("e"), 0, 0, 0, True) and app.getAutoStepping()
    assert not keys.keyboard(ord("r"), 0, 0, 0, True), "left to the application"
    assert not keys.keyboard(ord("e"), 0, 0, 0, False)
    with pytest.raises(ValueError):
        model_viewer.TrelkKeyboardEventListener(None)


# Windows and pictures: on the display there is, else on a virtual one.
def display_command(*args):
    """The interpreter with `args`, on a virtual display when there is none (skips without one)."""
    command = [sys.executable, *args]
    if not os.environ.get("DISPLAY"):
        if shutil.which("xvfb-run") is None:
            pytest.skip("no X display and no xvfb-run")
        command = ["xvfb-run", "-a", "-s", "-noreset -screen 0 1280x1024x24", *command]
    return command


def on_display(*args):
    return subprocess.run(display_command(*args), capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=MODULE_DIR))


def view_command(*args):
    return on_display(VIEW, *args)


def skip_without_display(run):
    if (run.returncode == 2 and "no picture drawn" in run.stderr) or "Xvfb failed to start" in run.stderr \
            or "No window could be opened" in run.stdout + run.stderr:
        pytest.skip((run.stdout + run.stderr).strip())


def test_a_window_runs_frames_until_a_python_listener_asks_it_to_stop():
    script = """
import KynOsgPy as viewer

class StopAfterThree(viewer.ExampleApplicationListener):
    def postFrame(self, app):
        if round(app.getTimeStamp() * 60) == 3:
            app.setStopRequest(True, 7)

app = viewer.ExampleApplication()
app.addListener(StopAfterThree())
app.setAutoStepping(True)
print(app.run(64, 48), round(app.getTimeStamp() * 60))
"""
    run = on_display("-c", script)
    skip_without_display(run)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split()[-2:] == ["7", "3"]


def png_pixels(path):
    """Width, height and rows of an 8-bit RGB or RGBA PNG file (bytes per row without filter bytes)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, header, compressed = 8, None, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6)
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(compressed)
    rows, previous, stride = [], bytearray(width * step), width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def test_view_example_draws_the_robot_and_it_moves_between_pictures(tmp_path):
    robot = os.path.join(TOP, "examples", "robot.quarn")
    before, after = str(tmp_path / "before.png"), str(tmp_path / "after.png")
    run = view_command(robot, "--screenshot", before, "--size", "160x120")
    skip_without_display(run)
    assert run.returncode == 0, run.stderr
    run = view_command(robot, "--screenshot", after, "--time", "1", "--size", "160x120")
    assert run.returncode == 0, run.stderr
    width, height, first = png_pixels(before)
    assert (width, height) == (160, 120)
    assert len({row[i:i + 3] for row in first for i in range(0, len(row), 3)}) > 1, "not all one colour"
    _, _, second = png_pixels(after)
    assert first != second, "the arm moved"


def test_view_example_refuses_what_it_cannot_show(tmp_path):
    broken = tmp_path / "broken.quarn"
    broken.write_text("Top is Physics3D.System:\n    x: undefined_name\n")
    cases = [([str(tmp_path / "missing.quarn")], 2, "no such file"),
             ([str(broken)], 1, ""),
             ([str(broken), "--time", "1"], 2, "--time goes with --screenshot"),
             ([str(broken), "--screenshot", "x.png", "--size", "3x3"], 2, "16 to 8192")]
    for args, code, message in cases:
        run = subprocess.run([sys.executable, VIEW, *args], capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, PYTHONPATH=MODULE_DIR))
        assert run.returncode == code, (args, run.stdout, run.stderr)
        assert message in run.stderr, args
