#pragma once

#include <memory>
#include <string>

#include "kyn/kyn.h"
#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/Result.h"
#include "quarnkyn/trelk/TrelkAdapter.h"
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"

namespace QuarnKyn {

// The input listener of a viewer: a frame listener of the application that takes one controller
// request per frame (before the frame's step) and acts on the application for the exchange:
//   no request this frame            auto-stepping off (announced)
//   control message, auto-stepping   auto-stepping on, so the frame steps once for it
//   error message                    the application's stop request (exit code 0)
//   reset message                    the application reloads its scene
// While auto-stepping is enabled (the controller steps the simulation) a frame that brought any
// other request turns auto-stepping off as well, so that the simulation takes exactly the steps
// the control messages ask for (the application starts auto-stepping, and a handshake or reset
// may come right after a control message's frame).
// The application it acts on is the one of its latest frame; before its first frame the hooks do
// nothing, and so they do once that application is gone. The application holds it; shared
// pointers made by OsgTrelkAdapter hold it too (with a counted reference), so it lives while any
// of them does.
class OsgTrelkInputListener : public kynOSG::ExampleApplicationListener, public TrelkInputListener {
public:
    OsgTrelkInputListener(std::shared_ptr<trelk::Server>& server, const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                          double time_step, bool autostepping_enabled);

    using TrelkInputListener::preFrame;
    // Remembers the application and handles a request at the application's time.
    void preFrame(kynOSG::ExampleApplication* app) override;
    void autostepOffCallback() override;
    void autostepOnCallback() override;
    void stopApplicationCallback() override;
    void resetCallback() override;

    // The application of the latest frame; null before the first or once it is gone.
    kynOSG::ExampleApplication* getApplication() const { return app_.get(); }

private:
    kyn::observer_ptr<kynOSG::ExampleApplication> app_;
    // Whether this frame's request was a control message that switched auto-stepping on.
    bool control_step_ = false;
};

// The listener as a shared pointer to its input-listener part that holds a counted reference to it:
// releasing the pointer leaves the listener to its other holders (the application).
std::shared_ptr<TrelkInputListener> sharedInputListener(OsgTrelkInputListener* listener);

// The Trelk adapter of a viewer application: the server and the input listener live across scene
// loads, the input listener is a frame listener of the application, and each load gets a fresh
// output listener and keyboard listener. A reset asked for with the keys is sent to the controller
// as a reset message after the reload it causes.
class OsgTrelkAdapter : private TrelkAdapter {
public:
    OsgTrelkAdapter() = default;

    // For each load (a new simulation of the application): the time step of `simulation` and the
    // application's auto-stepping mode go to the input listener (on the first call, which also
    // binds the server and adds the input listener to the application; later calls give it the
    // new scene), `simulation` gets an output listener and a TrelkKeyboardEventListener (at its
    // recommended priority). Throws std::invalid_argument for a null application, simulation or
    // scene, and the server's error when the first bind fails.
    void add_listeners(kynOSG::ExampleApplication* app, kynSDK::Simulation* simulation,
                       const std::string& trelk_server_addr, const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                       OutputSignalListener* output_signal_listener);

    void sendResetMessage() override;
    bool willSendResetMessage() override;
    // An OsgTrelkInputListener on the adapter's server, as a shared pointer that holds a counted
    // reference to it: releasing the pointer leaves the listener to its other holders.
    std::shared_ptr<TrelkInputListener> createTrelkInputListener(const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                                                                 double time_step, bool auto_stepping) override;

    using TrelkAdapter::getInputListener;
    using TrelkAdapter::getOutputListener;
    using TrelkAdapter::getServer;
    using TrelkAdapter::waitForRequest;

    // A reference to this adapter that expires when the adapter is destroyed: the keyboard
    // listeners it hands out live as long as their simulation, which may be longer (a Python
    // program may release the adapter first).
    std::weak_ptr<OsgTrelkAdapter> weakReference() { return std::shared_ptr<OsgTrelkAdapter>(alive_, this); }

private:
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};

// Serves a loaded model to a controller: `simulation` (the load's) gets the listeners that apply
// the controller's input before each step and read the model's outputs after it, then the
// adapter's listeners. Throws as OsgTrelkAdapter::add_listeners does.
void addControllerListeners(OsgTrelkAdapter& adapter, kynOSG::ExampleApplication* app, kynSDK::Simulation& simulation,
                            const Result& result, const std::string& trelk_server_addr);

// The keys' controls for a viewer driven by a controller: a reset key asks the adapter for a reset
// message and reloads the application's scene (the reload hands the reset to the controller); the
// auto-stepping mode and the control input are the input listener's. Once the adapter is gone a
// reset key only reloads the scene.
class TrelkKeyboardControls : public KeyboardControls {
public:
    // Throws std::invalid_argument for a null input listener or adapter.
    TrelkKeyboardControls(std::shared_ptr<TrelkInputListener> trelk_input_listener, OsgTrelkAdapter* trelk_adapter,
                          kynOSG::ExampleApplication* app);
    void sendResetMessage() override;
    bool is_autostepping_enabled() const override { return listener_->is_autostepping_enabled(); }
    void set_autostepping_enabled(bool enabled) override { listener_->set_autostepping_enabled(enabled); }
    bool is_trelk_signal_available() const override { return listener_->is_trelk_signal_available(); }

private:
    std::shared_ptr<TrelkInputListener> listener_;
    std::weak_ptr<OsgTrelkAdapter> adapter_;
    kyn::observer_ptr<kynOSG::ExampleApplication> app_;
};

}  // namespace QuarnKyn
