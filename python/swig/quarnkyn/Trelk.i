// The Trelk exchange: an outside controller drives a loaded simulation over the Trelk protocol.
// The server (the reply socket), the input listener (one request per frame), the output listener
// (the reply after each step) and the adapter that wires them to a simulation. The adapter is the
// one a simulation without a viewer uses: its frame driver (a Python loop, see examples/serve.py)
// calls manualPreFrame between steps and reads what the controller asked for from it.

%{
#include <functional>
#include <memory>
#include <stdexcept>

#include "quarnkyn/trelk/TrelkAdapter.h"
#include "quarnkyn/trelk/TrelkInputListener.h"
#include "quarnkyn/trelk/TrelkOutputListener.h"
#include "trelk/Server.h"

namespace QuarnKyn::Python {
namespace {

// A Python callable as a frame-time callback. An exception it raises is reported as unraisable
// (printed) and the frame goes on.
std::function<void(const kyn::TimeStamp&)> timeCallback(PyObject* callable) {
    Py_INCREF(callable);
    std::shared_ptr<PyObject> held(callable, [](PyObject* object) {
        if (Py_IsInitialized()) {
            const PyGILState_STATE state = PyGILState_Ensure();
            Py_DECREF(object);
            PyGILState_Release(state);
        }
    });
    return [held](const kyn::TimeStamp& time) {
        PyObject* result = PyObject_CallFunction(held.get(), "d", time);
        if (result == nullptr) {
            PyErr_WriteUnraisable(held.get());
        }
        Py_XDECREF(result);
    };
}

}  // namespace
}  // namespace QuarnKyn::Python
%}

%shared_ptr(trelk::Server)
%shared_ptr(QuarnKyn::TrelkInputListener)

%typemap(in) std::function<void(const kyn::TimeStamp&)> {
    if ($input == Py_None) {
        $1 = nullptr;
    } else if (PyCallable_Check($input)) {
        $1 = QuarnKyn::Python::timeCallback($input);
    } else {
        SWIG_exception_fail(SWIG_TypeError, "a sensor request callback must be callable or None");
    }
}

// The reply socket. Bind it to loopback (tcp://127.0.0.1:PORT) or an ipc:// path: the protocol
// has no authentication. ZeroMQ's errors raise RuntimeError.
namespace trelk {
class Server {
public:
    Server();
    virtual void bind(const std::string& endpoint);
    virtual bool must_send();
    virtual bool must_recv();
    virtual bool wait_for_request(long timeout_ms);
    virtual void terminate();
    std::string lastEndpoint() const;
};
}  // namespace trelk

%feature("nodirector") QuarnKyn::TrelkInputListener;
%quarnkyn_value_error(QuarnKyn::TrelkInputListener::TrelkInputListener)
%quarnkyn_value_error(QuarnKyn::TrelkInputListener::updateScene)

namespace QuarnKyn {
class TrelkInputListener {
public:
    TrelkInputListener(std::shared_ptr<trelk::Server>& server, const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                       double time_step, bool autostepping_enabled);
    virtual bool preFrame(const kyn::TimeStamp& time);
    virtual void autostepOffCallback();
    virtual void autostepOnCallback();
    virtual void stopApplicationCallback();
    virtual void resetCallback();
    void set_autostepping_enabled(bool enabled);
    bool is_autostepping_enabled() const;
    bool is_trelk_signal_available() const;
    void setSensorRequestCallback(std::function<void(const kyn::TimeStamp&)> callback);
    void updateScene(const std::shared_ptr<Quarn::Core::Object>& quarn_scene);
    std::shared_ptr<Quarn::Core::Object> getScene() const;
};
}  // namespace QuarnKyn

// A counted listener of the layer: the simulation it is added to keeps it alive.
%kyn_counted(QuarnKyn::TrelkOutputListener)
%feature("nodirector") QuarnKyn::TrelkOutputListener;
%quarnkyn_value_error(QuarnKyn::TrelkOutputListener::TrelkOutputListener)

namespace QuarnKyn {
class TrelkOutputListener : public kynSDK::StepEventListener {
public:
    static constexpr int RECOMMENDED_PRIO = 90;
    explicit TrelkOutputListener(std::shared_ptr<trelk::Server>& server);
    void sendResetMessage();
    // Whether the next reply owed to the controller is a reset message.
    bool isResetPending() const;
    void last(const kyn::TimeStamp& simulated_time) override;
    void post(const kyn::TimeStamp& prev_step) override;
};
}  // namespace QuarnKyn

%pythoncode %{
TrelkOutputListener_RECOMMENDED_PRIO = TrelkOutputListener.RECOMMENDED_PRIO
%}

// The adapter of a simulation served without a viewer (QuarnKyn::HeadlessTrelkAdapter). A null
// simulation or scene raises ValueError, an endpoint that cannot be bound RuntimeError (the next
// add_listeners binds again).
%rename(TrelkAdapter) QuarnKyn::HeadlessTrelkAdapter;
%quarnkyn_value_error(QuarnKyn::HeadlessTrelkAdapter::add_listeners)

namespace QuarnKyn {
class HeadlessTrelkAdapter {
public:
    HeadlessTrelkAdapter();
    void add_listeners(kynSDK::Simulation* simulation, const std::string& trelk_server_addr,
                       const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                       QuarnKyn::OutputSignalListener* output_signal_listener, double time_step, bool auto_stepping);
    bool manualPreFrame(const kyn::TimeStamp& time);
    bool waitForRequest(long timeout_ms);
    void sendResetMessage();
    bool willSendResetMessage();
    bool isStepping() const;
    bool isStopRequested() const;
    bool takeResetRequest();
    const std::shared_ptr<trelk::Server>& getServer() const;
    const std::shared_ptr<QuarnKyn::TrelkInputListener>& getInputListener() const;
};
}  // namespace QuarnKyn
