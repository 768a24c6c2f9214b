"""Serves a model to an outside controller over the Trelk protocol, without a viewer: loads the
model with its signal listeners, binds a Trelk server to ENDPOINT and then, in a loop, waits for a
request, hands it to the adapter's input listener (manualPreFrame) and steps the simulation when
the request was a control message, so the controller gets the sensor message of that step. A reset
message loads the model again; the loop ends on an error message from the controller or Ctrl-C.

Prints "serving MODEL on ENDPOINT" once the server is bound (with a port of "*" the endpoint shows
the port chosen), and "served N steps" at the end; the log goes to standard error.

Run it with the built modules on the path:
    ./run python examples/serve.py MODEL ENDPOINT [MODEL_NAME]
    ./run python examples/serve.py examples/robot.quarn tcp://127.0.0.1:5555 ServedArm
Bind to loopback or an ipc:// path: the protocol has no authentication.
"""
import os
import signal
import sys

import KynPy
import QuarnKynPyApi as api

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLES = os.path.join(HERE, "..", "bundles")


class Scene:
    """The model loaded into a fresh simulation, with the listeners that apply the input signals
    before each step and read the output signals after it."""

    def __init__(self, model, name):
        self.simulation = KynPy.Simulation()
        self.result = api.load_quarn_file(self.simulation, model, BUNDLES, name)
        self.ok = not self.result.errors()  # the load printed them
        if self.ok:
            assembly = self.result.assembly()
            self.simulation.add(assembly)
            self.simulation.add(api.InputSignalListener(assembly), api.InputSignalListener.RECOMMENDED_PRIO)
            self.outputs = api.OutputSignalListener(assembly, self.result.quarn_object())
            self.simulation.add(self.outputs, api.OutputSignalListener.RECOMMENDED_PRIO)

    def serve_with(self, adapter, endpoint):
        adapter.add_listeners(self.simulation, endpoint, self.result.quarn_object(), self.outputs,
                              self.simulation.getTimeStep(), True)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    # Ctrl-C ends the loop even where the process was started with it ignored (in the background).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    api.log_to_stderr()  # standard output holds this program's own lines only
    model, endpoint = argv[1], argv[2]
    name = argv[3] if len(argv) == 4 else ""
    scene = Scene(model, name)
    if not scene.ok:
        return 1
    adapter = api.TrelkAdapter()
    scene.serve_with(adapter, endpoint)
    print(f"serving {model} on {adapter.getServer().lastEndpoint()}", flush=True)
    steps = 0
    try:
        while not adapter.isStopRequested():
            if not adapter.waitForRequest(200):
                continue  # nothing yet; a Ctrl-C is raised here
            adapter.manualPreFrame(scene.simulation.getTimeStamp())
            if adapter.takeResetRequest():
                reloaded = Scene(model, name)
                if reloaded.ok:
                    scene = reloaded
                    scene.serve_with(adapter, endpoint)
            if adapter.isStepping():
                scene.simulation.stepForward()
                steps += 1
    except KeyboardInterrupt:
        pass
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # a second Ctrl-C does not cut the ending short
    print(f"served {steps} steps", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
