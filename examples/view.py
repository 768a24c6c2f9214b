"""Shows a model in a window of the viewer and simulates it. Saving the model file reloads it, as do
the keys 1 to 9 and N; e or space switches auto-stepping, s or r steps once, Esc closes the
window. A model with errors is not shown (the load prints them); a reload whose model has errors
keeps the scene that was shown.

    ./run python examples/view.py MODEL [--model NAME] [--bundles DIR:DIR...] [--trelk ENDPOINT]
    ./run python examples/view.py MODEL --screenshot PNG [--time SECONDS] [--size WxH]

With --trelk an outside controller drives the simulation over the Trelk protocol, one step per
control message (examples/controller.py is one); the window shows it. The keys 1 to 9 and N then
also send the controller a reset message, e switches the controller's stepping on and off, and
an error message from the controller closes the window. Bind to loopback (tcp://127.0.0.1:PORT)
or an ipc:// path: the protocol has no authentication. With a port of "*" the line "serving a
controller on ENDPOINT" shows the port chosen.

With --screenshot no window opens: the model is simulated up to the given time (default 0) and the
scene is drawn off screen into the PNG file. That needs an X display (DISPLAY, or xvfb-run -a).
Exit codes: 0 done, 1 model errors, 2 bad arguments, an endpoint that cannot be served, or no
picture could be drawn.

What it prints: nothing on success but, with --trelk, the line "view.py: serving a controller on
ENDPOINT"; model errors (in bold red) on standard output, other failures as "view.py: REASON" on
standard error.
"""
import argparse
import os
import sys

import KynOsgPy as viewer
import KynPy
import QuarnKynPyApi as api
import QuarnKynViewerPy as model_viewer

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLES = os.path.join(HERE, "..", "bundles")


class ModelScene:
    """The model file in the application: each load maps it into a new simulation with its visuals
    and the viewer's keys (or, with an endpoint, the controller's link, whose keys they are then)
    and, without errors, makes that the application's scene."""

    def __init__(self, app, path, bundles, model, endpoint=None):
        self.app, self.path, self.bundles, self.model = app, path, bundles, model
        self.endpoint = endpoint
        self.adapter = model_viewer.OsgTrelkAdapter() if endpoint else None
        self.result = None  # the last load shown; it keeps the mapping's tables alive

    def load(self):
        simulation = KynPy.Simulation()
        result = api.load_quarn_file(simulation, self.path, self.bundles, self.model)
        if list(result.errors()):
            return False
        simulation.add(result.assembly())
        scene = viewer.Group()
        model_viewer.addVisuals(result, scene)
        model_viewer.addDeformableVisualUpdaters(result, scene)
        model_viewer.addContactGeometryVisuals(result.assembly(), scene)
        if self.adapter:
            self.serve(simulation, result)
        else:
            keys = model_viewer.TrelkKeyboardEventListener(self.app)
            simulation.add(keys, model_viewer.TrelkKeyboardEventListener.RECOMMENDED_PRIO)
        root = self.app.getSceneRoot()
        root.removeChildren(0, root.getNumChildren())
        root.addChild(scene)
        self.app.setSimulation(simulation)
        self.result = result
        return True

    def serve(self, simulation, result):
        """The controller's link for a new simulation: its input signals applied before each step,
        its output signals read after it, and the adapter's listeners (the first load binds)."""
        assembly = result.assembly()
        simulation.add(api.InputSignalListener(assembly), api.InputSignalListener.RECOMMENDED_PRIO)
        outputs = api.OutputSignalListener(assembly, result.quarn_object())
        simulation.add(outputs, api.OutputSignalListener.RECOMMENDED_PRIO)
        try:
            self.adapter.add_listeners(self.app, simulation, self.endpoint, result.quarn_object(), outputs)
        except RuntimeError as error:
            raise RuntimeError(f'cannot serve a controller on "{self.endpoint}": {error}') from None

    def reload(self, app):
        """What the application calls to reload: a failure is printed, and the old scene stays."""
        try:
            self.load()
        except RuntimeError as error:
            print(f"view.py: {error}", file=sys.stderr)


def picture_size(text):
    width, _, height = text.partition("x")
    try:
        size = int(width), int(height)
    except ValueError:
        size = (0, 0)
    if not all(16 <= side <= 8192 for side in size):
        raise argparse.ArgumentTypeError(f"WIDTHxHEIGHT in pixels, each 16 to 8192, got {text!r}")
    return size


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = -1.0
    if not 0 <= value <= 1e6:
        raise argparse.ArgumentTypeError(f"a number of seconds from 0 to 1e6, got {text!r}")
    return value


def main(argv):
    parser = argparse.ArgumentParser(description="Shows a model in a window of the viewer and simulates it.")
    parser.add_argument("file", help="the model file (.quarn)")
    parser.add_argument("--model", default="", help="the model to show (default: the file's last)")
    parser.add_argument("--bundles", default=BUNDLES, help="bundle directories separated by ':'")
    parser.add_argument("--screenshot", metavar="PNG", help="draw the scene into this file instead of a window")
    parser.add_argument("--time", type=seconds, help="simulated time of the picture (with --screenshot)")
    parser.add_argument("--size", type=picture_size, default=(800, 600), help="window or picture size WxH")
    parser.add_argument("--trelk", metavar="ENDPOINT", help="serve an outside controller over the Trelk protocol")
    args = parser.parse_args(argv)
    if args.time is not None and not args.screenshot:
        parser.error("--time goes with --screenshot")
    if args.trelk is not None and args.screenshot:
        parser.error("--trelk does not go with --screenshot")
    if args.trelk == "":
        parser.error("--trelk needs an endpoint, such as tcp://127.0.0.1:5555")
    if not os.path.isfile(args.file):
        parser.error(f"cannot read {args.file!r}: no such file")

    app = viewer.ExampleApplication()
    scene = ModelScene(app, args.file, args.bundles, args.model, args.trelk)
    try:
        if not scene.load():
            return 1
    except RuntimeError as error:  # a bundle directory that does not exist, an endpoint not served
        print(f"view.py: {error}", file=sys.stderr)
        return 2
    if scene.adapter:
        print(f"view.py: serving a controller on {scene.adapter.getServer().lastEndpoint()}", flush=True)

    if args.screenshot:
        simulation = app.getSimulation()
        while simulation.getTimeStamp() < (args.time or 0) - 1e-9:
            simulation.stepForward()
        try:
            app.renderToImage(args.screenshot, *args.size)
        except RuntimeError as error:
            print(f"view.py: {error}", file=sys.stderr)
            return 2
        return 0

    app.setReloadSceneCallback(scene.reload)
    model_viewer.add_file_changed_listener(app, args.file)
    exit_code = app.run(*args.size)
    # The callback refers to the application: let it go.
    app.setReloadSceneCallback(None)
    return 0 if exit_code == 0 else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
