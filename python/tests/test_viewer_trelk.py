"""The viewer's controller link from Python: QuarnKynViewerPy's OsgTrelkAdapter, OsgTrelkInputListener
and the controller's keys, on objects that QuarnKynPyApi and KynPy made, driven by a ZeroMQ request
socket in this process through a headless application; and examples/view.py --trelk driven by
examples/controller.py (on a virtual X display when there is no display). Both modules share one
copy of the toolkit (libquarnkyn.so): the signal queues, the Trelk schema, the listeners' classes."""
import gc
import os
import subprocess
import sys
import weakref

import pytest
import zmq

import KynOsgPy as viewer
import QuarnKynPyApi as api
import QuarnKynViewerPy as model_viewer
from trelk import Messaging_pb2 as pb

from conftest import MODULE_DIR, ROBOT, request_socket, run_python, served_arm
from test_viewer import display_command, skip_without_display

pytestmark = pytest.mark.usefixtures("signal_queues")

EXAMPLES = os.path.dirname(ROBOT)


def test_either_module_may_come_first_and_the_trelk_schema_is_registered_once():
    run = run_python("import QuarnKynViewerPy, QuarnKynPyApi\n"
                     "print(QuarnKynViewerPy.OsgTrelkAdapter().getServer(), QuarnKynPyApi.TrelkAdapter().getServer())")
    assert (run.returncode, run.stdout, run.stderr) == (0, "None None\n", "")


def control(torque):
    message = pb.ControlMessage(messageType=pb.ControlMessageType)
    message.objects["ServedArm"].values.append(torque)
    return message.SerializeToString()


def with_signal_listeners(simulation, result):
    """The listeners that apply a controller's input before each step and read the outputs after it,
    made by QuarnKynPyApi; the output one, for the adapter."""
    assembly = result.assembly()
    simulation.add(api.InputSignalListener(assembly), api.InputSignalListener.RECOMMENDED_PRIO)
    outputs = api.OutputSignalListener(assembly, result.quarn_object())
    simulation.add(outputs, api.OutputSignalListener.RECOMMENDED_PRIO)
    return outputs


class Link:
    """A headless application showing the served arm through a Python OsgTrelkAdapter, and a request
    socket of this process as the controller."""

    def __init__(self, tmp_path):
        self.endpoint = "ipc://" + str(tmp_path / "trelk")
        self.app = viewer.ExampleApplication()
        self.adapter = model_viewer.OsgTrelkAdapter()
        self.loads = 0
        self.load()
        self.server = self.adapter.getServer()
        self.app.setReloadSceneCallback(lambda app: self.load())
        self.context = zmq.Context()
        self.socket = request_socket(self.context, self.endpoint)

    def load(self):
        self.simulation, self.result = served_arm()
        outputs = with_signal_listeners(self.simulation, self.result)
        self.adapter.add_listeners(self.app, self.simulation, self.endpoint, self.result.quarn_object(), outputs)
        self.app.setSimulation(self.simulation)
        self.loads += 1

    def frame_with_request(self, payload):
        """One frame once the request has arrived."""
        self.socket.send(payload)
        assert self.server.wait_for_request(5000), "no request arrived"
        self.app.frame()

    def close(self):
        self.socket.close()
        self.context.term()
        self.app.setReloadSceneCallback(None)


@pytest.fixture
def link(tmp_path):
    made = Link(tmp_path)
    yield made
    made.close()


def test_a_controller_drives_the_shown_simulation_one_step_per_control_message_and_stops_it(link):
    app, simulation = link.app, link.simulation
    step = simulation.getTimeStep()
    assert len(app.getListeners()) == 1, "the input listener, as a frame listener"
    assert app.getAutoStepping()

    # The handshake's frame takes no step, though the application was auto-stepping.
    link.socket.send(b"")
    assert link.adapter.waitForRequest(5000)
    app.frame()
    handshake = pb.HandshakeMessage.FromString(link.socket.recv())
    assert list(handshake.objects) == ["ServedArm"]
    assert handshake.simSettings.timeStep == step
    assert simulation.getTimeStamp() == 0 and not app.getAutoStepping()

    # A control message: exactly one step, whose sensor message carries the arm's angle (read by
    # QuarnKynPyApi's output listener into the queue that the adapter's output listener reads).
    link.frame_with_request(control(0.0))
    sensors = pb.SensorMessage.FromString(link.socket.recv())
    assert sensors.simVars.simulatedTime == step
    assert sensors.objects["ServedArm"].angleSensors[0] == pytest.approx(0.6, abs=0.01)
    app.frame()
    app.frame()
    assert simulation.getTimeStamp() == step and not app.getAutoStepping()

    # An error message asks the application to stop, with exit code 0.
    assert not app.getStopRequested()
    link.frame_with_request(pb.ErrorMessage(messageType=pb.ErrorMessageType, errormessage="done").SerializeToString())
    assert app.getStopRequested() and app.getExitCode() == 0
    assert simulation.getTimeStamp() == step


def test_a_control_message_taken_in_the_viewer_module_is_queued_for_the_loading_modules_listener(link):
    link.frame_with_request(b"")
    link.socket.recv()
    link.app.setSimulation(viewer.ExampleApplication().getSimulation())  # nothing steps the arm
    link.frame_with_request(control(2.5))
    signals = api.Signals.popInputSignals()
    assert len(signals) == 1 and isinstance(signals[0], api.InputSignal)
    assert signals[0].target().getName() == "ServedArm.input", "the robot's input"


def test_keys_and_reloads_reach_the_controller_through_the_adapter(link):
    app, adapter = link.app, link.adapter
    link.frame_with_request(b"")
    link.socket.recv()
    input_listener = adapter.getInputListener()
    assert isinstance(input_listener, api.TrelkInputListener)
    assert adapter.getOsgInputListener().getApplication() is not None

    # "e" switches the controller's stepping off: a control message waits for the step key.
    assert app.handleKey(ord("e")) and not input_listener.is_autostepping_enabled()
    link.frame_with_request(control(0.0))
    assert link.simulation.getTimeStamp() == 0
    assert app.handleKey(ord("r")), "the application's step key"
    app.frame()
    assert pb.SensorMessage.FromString(link.socket.recv()).simVars.simulatedTime > 0
    assert app.handleKey(ord("e")) and input_listener.is_autostepping_enabled()

    # A reset key reloads at once and the controller learns of it with its next reply; the reload's
    # add_listeners keeps the one frame listener.
    shown = link.simulation
    assert not app.handleKey(ord("5"))
    assert link.loads == 2 and len(app.getListeners()) == 1
    assert app.getSimulation() != shown
    assert adapter.getOutputListener().isResetPending() and not adapter.willSendResetMessage()
    link.frame_with_request(control(0.0))
    assert pb.Message.FromString(link.socket.recv()).messageType == pb.ResetMessageType

    # A second add_listeners on one simulation adds a keyboard listener but no frame listener.
    outputs = with_signal_listeners(link.simulation, link.result)
    adapter.add_listeners(app, link.simulation, link.endpoint, link.result.quarn_object(), outputs)
    assert len(app.getListeners()) == 1
    adapter.sendResetMessage()
    assert adapter.willSendResetMessage()


def test_the_keyboard_listeners_outlive_the_adapter_and_a_reset_key_then_only_reloads(link):
    app = link.app
    made = link.adapter.createTrelkInputListener(link.result.quarn_object(), 0.01, True)
    assert isinstance(made, api.TrelkInputListener) and made.getScene() is not None
    del made
    reloads = []
    app.setReloadSceneCallback(lambda reloaded: reloads.append(1))
    link.adapter = None
    gc.collect()
    assert not app.handleKey(ord("5")) and reloads == [1]
    assert app.handleKey(ord("e")) and not app.getAutoStepping()
    app.frame()  # the input listener, held by the application, serves on
    link.frame_with_request(b"")
    assert pb.HandshakeMessage.FromString(link.socket.recv()).simSettings.timeStep > 0


def test_an_input_listener_made_from_python_acts_on_the_application_of_its_frame(tmp_path):
    _, result = served_arm()
    server = api.Server()
    server.bind("ipc://" + str(tmp_path / "trelk"))
    try:
        listener = model_viewer.OsgTrelkInputListener(server, result.quarn_object(), 0.25, True)
        listener.stopApplicationCallback()  # no application yet: nothing happens
        assert listener.getApplication() is None and listener.getScene() is not None
        app = viewer.ExampleApplication()
        app.addListener(listener)
        app.frame()  # no request: auto-stepping off
        assert listener.getApplication() is not None and not app.getAutoStepping()
        listener.autostepOnCallback()
        assert app.getAutoStepping()
        listener.stopApplicationCallback()
        assert app.getStopRequested()

        # As the keys' input listener: "e" flips its stepping and the application's.
        adapter = model_viewer.OsgTrelkAdapter()
        keys = model_viewer.TrelkKeyboardEventListener(listener.asTrelkInputListener(), app, adapter)
        assert keys.getName() == "SimulationListener"
        assert keys.keyboard(ord("e"), 0, 0, 0, True) and not listener.is_autostepping_enabled()
        assert not app.getAutoStepping()
        assert not keys.keyboard(ord("7"), 0, 0, 0, True) and adapter.willSendResetMessage()
        del app
        gc.collect()
        assert listener.getApplication() is None
    finally:
        server.terminate()


def test_missing_parts_raise_value_error_and_bind_nothing(tmp_path):
    simulation, result = served_arm()
    app = viewer.ExampleApplication()
    adapter = model_viewer.OsgTrelkAdapter()
    endpoint = "ipc://" + str(tmp_path / "trelk")
    scene = result.quarn_object()
    for args in [(None, simulation, endpoint, scene, None), (app, None, endpoint, scene, None),
                 (app, simulation, endpoint, None, None)]:
        with pytest.raises(ValueError):
            adapter.add_listeners(*args)
    with pytest.raises(RuntimeError):
        adapter.add_listeners(app, simulation, "nowhere://at all", scene, None)
    assert adapter.getServer() is None and adapter.getInputListener() is None and app.getListeners() == []
    assert adapter.getOsgInputListener() is None and not adapter.waitForRequest(0)
    with pytest.raises(ValueError):
        adapter.createTrelkInputListener(scene, 0.01, True)
    with pytest.raises(ValueError):
        model_viewer.OsgTrelkInputListener(None, scene, 0.01, True)
    adapter.add_listeners(app, simulation, endpoint, scene, None)
    with pytest.raises(ValueError):
        model_viewer.TrelkKeyboardEventListener(None, app, adapter)
    with pytest.raises(ValueError):
        model_viewer.TrelkKeyboardEventListener(adapter.getInputListener(), app, None)
    with pytest.raises(ValueError):
        model_viewer.TrelkKeyboardEventListener(adapter.getInputListener(), None, adapter)
    adapter.getServer().terminate()


def test_view_example_serves_a_controller_until_it_ends_the_session():
    view = subprocess.Popen(
        display_command(os.path.join(EXAMPLES, "view.py"), ROBOT, "--model", "ServedArm", "--trelk",
                        "tcp://127.0.0.1:*", "--size", "160x120"),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONPATH=MODULE_DIR))
    try:
        endpoint = None
        for line in view.stdout:  # the log's lines may come first
            if line.startswith("view.py: serving a controller on "):
                endpoint = line.split(" on ")[-1].strip()
                break
        controller = None
        if endpoint:
            controller = subprocess.run([sys.executable, os.path.join(EXAMPLES, "controller.py"), endpoint,
                                         "--duration", "0.5"], capture_output=True, text=True, timeout=60,
                                        env=dict(os.environ, PYTHONPATH=MODULE_DIR))
        out, errors = view.communicate(timeout=30)
        skip_without_display(subprocess.CompletedProcess(view.args, view.returncode, out, errors))
        assert endpoint and endpoint.startswith("tcp://127.0.0.1:"), errors
        assert controller.returncode == 0, controller.stderr
        assert "robot ServedArm: controls [torque (Torque1D)]" in controller.stdout
        assert "0.500," in controller.stdout, "it drove the arm for 0.5 s, one step per control message"
        assert view.returncode == 0, "the controller's error message closed the window: " + errors
    finally:
        if view.poll() is None:
            view.kill()
            view.communicate()


def test_view_example_refuses_a_controller_link_it_cannot_serve(tmp_path):
    cases = [(["--trelk", "ipc://x", "--screenshot", str(tmp_path / "x.png")], "--trelk does not go with --screenshot"),
             (["--trelk", ""], "--trelk needs an endpoint"),
             (["--trelk", "nowhere://at all"], 'cannot serve a controller on "nowhere://at all"')]
    for args, message in cases:
        run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "view.py"), ROBOT, *args], capture_output=True,
                             text=True, timeout=60, env=dict(os.environ, PYTHONPATH=MODULE_DIR))
        assert run.returncode == 2, (args, run.stdout, run.stderr)
        assert message in run.stderr, args
