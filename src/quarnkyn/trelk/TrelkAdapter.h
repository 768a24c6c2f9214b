#pragma once

#include <memory>
#include <string>

#include "kyn/Simulation.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/trelk/TrelkInputListener.h"
#include "quarnkyn/trelk/TrelkOutputListener.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core
namespace trelk {
class Server;
}  // namespace trelk

namespace QuarnKyn {

// Wires the Trelk exchange to a simulation. The first add_listeners creates the server, binds it
// and creates the input listener; every add_listeners (one per scene load) gives the input listener
// the new scene, adds a fresh output listener to the simulation at priority 90 and makes a sensor
// request answer at once (the output signal listener refreshes the queue, the output listener
// replies). A frame driver calls manualPreFrame between steps (the viewer drives the input
// listener itself). A reset asked for here waits until the next add_listeners, whose output
// listener then answers the next owed request with a reset message.
//
// Derived adapters choose the input listener (createTrelkInputListener) to follow its hooks.
class TrelkAdapter {
public:
    TrelkAdapter();
    TrelkAdapter(const TrelkAdapter&) = delete;
    TrelkAdapter& operator=(const TrelkAdapter&) = delete;
    virtual ~TrelkAdapter();

    // Throws std::invalid_argument for a null simulation or scene (before anything changes), and
    // the server's error when the first bind fails; a failed bind leaves no server, so that the
    // next call binds again. The output signal listener may be null: a sensor request is then
    // answered from the output queue as it stands.
    void add_listeners(kynSDK::Simulation* simulation, const std::string& trelk_server_addr,
                       const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                       OutputSignalListener* output_signal_listener, double time_step, bool auto_stepping);
    // The input listener's preFrame; false before the first add_listeners.
    bool manualPreFrame(const kyn::TimeStamp& time);
    // Waits at most timeout_ms milliseconds until a request waits to be taken (see
    // trelk::Server::wait_for_request); false before the first add_listeners.
    bool waitForRequest(long timeout_ms);

    virtual void sendResetMessage();
    virtual bool willSendResetMessage();
    virtual std::shared_ptr<TrelkInputListener> createTrelkInputListener(
        const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step, bool auto_stepping);

    // Null before the first add_listeners.
    const std::shared_ptr<trelk::Server>& getServer() const { return server; }
    const std::shared_ptr<TrelkInputListener>& getInputListener() const { return input_listener; }
    // The output listener made by the latest add_listeners.
    TrelkOutputListener* getOutputListener() const { return output_listener.get(); }

protected:
    std::shared_ptr<trelk::Server> server;
    std::shared_ptr<TrelkInputListener> input_listener;
    bool reset_pending = false;
    kyn::ref_ptr<TrelkOutputListener> output_listener;
    kyn::ref_ptr<OutputSignalListener> output_signal_listener;
};

// The input listener of a driver without a viewer: its hooks record what the controller asked for,
// for the driver to read after each frame.
class HeadlessTrelkInputListener : public TrelkInputListener {
public:
    using TrelkInputListener::TrelkInputListener;

    // A frame asks for no step until its request does.
    bool preFrame(const kyn::TimeStamp& time) override;
    void autostepOffCallback() override { stepping = false; }
    void autostepOnCallback() override { stepping = true; }
    void stopApplicationCallback() override { stop_requested = true; }
    void resetCallback() override { ++resets_requested; }

    // Whether the last frame asked for a step: it brought a control message while auto-stepping
    // is enabled.
    bool isStepping() const { return stepping; }
    // Whether an error message asked the application to stop.
    bool isStopRequested() const { return stop_requested; }
    // Whether a reset message came since the last call (each reset is reported once).
    bool takeResetRequest();

private:
    bool stepping = false;
    bool stop_requested = false;
    int resets_requested = 0;
};

// The adapter of a simulation served without a viewer: its input listener records the hooks, and
// the adapter reports them to the loop that steps the simulation.
class HeadlessTrelkAdapter : public TrelkAdapter {
public:
    std::shared_ptr<TrelkInputListener> createTrelkInputListener(const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                                                                 double time_step, bool auto_stepping) override;

    // See HeadlessTrelkInputListener; false before the first add_listeners.
    bool isStepping() const;
    bool isStopRequested() const;
    bool takeResetRequest();

private:
    HeadlessTrelkInputListener* headless() const;
};

}  // namespace QuarnKyn
