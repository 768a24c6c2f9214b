// The Trelk adapter of a viewer: its input listener as a frame listener of the application, and
// the keys' controls over the adapter and the input listener.
#include "quarnkyn/viewer/OsgTrelkAdapter.h"

#include <stdexcept>
#include <utility>

#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/OutputSignalListener.h"

namespace QuarnKyn {

OsgTrelkInputListener::OsgTrelkInputListener(std::shared_ptr<trelk::Server>& server,
                                             const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step,
                                             bool autostepping_enabled)
    : TrelkInputListener(server, quarn_scene, time_step, autostepping_enabled) {}

// Stores the application before the base preFrame runs, since the hooks called from inside it
// reach the application through app_. With a null application no request is taken, and the hooks
// do nothing until a later frame brings one.
void OsgTrelkInputListener::preFrame(kynOSG::ExampleApplication* app) {
    app_ = app;
    if (!app) {
        return;
    }
    // Cleared before the base call because autostepOnCallback sets it during that call; a value
    // left from the previous frame would make a handshake look like a control message.
    control_step_ = false;
    const bool handled = TrelkInputListener::preFrame(app->getTimeStamp());
    // Any other request (a handshake, a reset, a sensor request) asks for no step either, even when
    // the frame before stepped for a control message.
    if (handled && !control_step_ && is_autostepping_enabled()) {
        // A handshake gives handled true and control_step_ false, so stepping stops here. A
        // control message that ran the on hook leaves the flag true and stepping goes on. With no
        // request waiting handled is false, and the base has already run this hook itself.
        autostepOffCallback();
    }
}

void OsgTrelkInputListener::autostepOffCallback() {
    if (kynOSG::ExampleApplication* app = app_.get()) {
        app->setAutoStepping(false, true);
    }
}

// Marks the frame as one that asked for a step, even when the application is gone, so that
// preFrame does not switch stepping off again right after.
void OsgTrelkInputListener::autostepOnCallback() {
    control_step_ = true;
    if (kynOSG::ExampleApplication* app = app_.get()) {
        app->setAutoStepping(true, false);
    }
}

void OsgTrelkInputListener::stopApplicationCallback() {
    if (kynOSG::ExampleApplication* app = app_.get()) {
        app->setStopRequest(true, 0);
    }
}

// Runs inside the base preFrame for a controller's reset request. The base sends the reset reply
// itself once this returns, so unlike the keyboard's reset nothing is asked of the adapter here.
void OsgTrelkInputListener::resetCallback() {
    if (kynOSG::ExampleApplication* app = app_.get()) {
        // Held through the reload, which may drop the last other reference.
        kyn::ref_ptr<kynOSG::ExampleApplication> keep = app;
        app->reloadScene();
        if (app->getController()) {
            app->pushFrameToRemoteViewer();
        }
    }
}

void OsgTrelkAdapter::add_listeners(kynOSG::ExampleApplication* app, kynSDK::Simulation* simulation,
                                    const std::string& trelk_server_addr,
                                    const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                                    OutputSignalListener* output_signal_listener) {
    if (!app) {
        throw std::invalid_argument("The Trelk adapter of a viewer needs an application, got none");
    }
    // Read before the base call, which may set input_listener. The application outlives single
    // simulations, so it is given the listener only when there was none before, while the keyboard
    // listener is added to each simulation passed in.
    const bool had_input_listener = input_listener != nullptr;
    const bool auto_stepping = app->getAutoStepping();
    // The simulation served: the one whose steps the controller gets (a host may add the
    // listeners before it makes the simulation the application's).
    const kynSDK::DynamicsSystem* dynamics = simulation ? simulation->getDynamicsSystem() : nullptr;
    const double time_step = dynamics ? dynamics->getTimeGovernor()->getTimeStep() : 0.0;
    TrelkAdapter::add_listeners(simulation, trelk_server_addr, quarn_scene, output_signal_listener, time_step,
                                auto_stepping);
    if (!had_input_listener) {
        // The cast gets back the viewer type that createTrelkInputListener builds, which is the
        // one that is also a frame listener of the application.
        app->addListener(dynamic_cast<OsgTrelkInputListener*>(input_listener.get()));
    }
    simulation->add(new TrelkKeyboardEventListener(input_listener, app, this),
                    TrelkKeyboardEventListener::RECOMMENDED_PRIO);
}

void OsgTrelkAdapter::sendResetMessage() {
    TrelkAdapter::sendResetMessage();
}

bool OsgTrelkAdapter::willSendResetMessage() {
    return TrelkAdapter::willSendResetMessage();
}

// Makes the adapter use the viewer's listener, whose hooks act on the application, in place of the
// base one, whose hooks do nothing.
std::shared_ptr<TrelkInputListener> OsgTrelkAdapter::createTrelkInputListener(
    const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step, bool auto_stepping) {
    return sharedInputListener(new OsgTrelkInputListener(server, quarn_scene, time_step, auto_stepping));
}

// Joins two kinds of ownership: the listener counts its own references, while the adapter holds it
// by shared pointer. The whole group of shared pointers stands for one counted reference. If the
// application holds another, the count is 2, and it falls to 1 rather than 0 when the last shared
// pointer goes.
std::shared_ptr<TrelkInputListener> sharedInputListener(OsgTrelkInputListener* listener) {
    kyn::ref_ptr<OsgTrelkInputListener> counted = listener;
    // The deleter's reference goes when the last shared pointer does; whoever else holds the
    // listener (the application) keeps it.
    return std::shared_ptr<TrelkInputListener>(listener, [held = std::move(counted)](TrelkInputListener*) mutable {
        // Released by hand because the deleter is stored with the shared pointer's bookkeeping,
        // which weak pointers can keep around after the last shared pointer is gone. The pointer
        // argument is ignored, as the count decides when the listener is destroyed.
        held = kyn::ref_ptr<OsgTrelkInputListener>();
    });
}

void addControllerListeners(OsgTrelkAdapter& adapter, kynOSG::ExampleApplication* app, kynSDK::Simulation& simulation,
                            const Result& result, const std::string& trelk_server_addr) {
    simulation.add(new InputSignalListener(result.assembly()), InputSignalListener::RECOMMENDED_PRIO);
    // Held by a counted reference because the same listener is used twice: added to the simulation
    // here and passed to the adapter below.
    kyn::ref_ptr<OutputSignalListener> outputs = kyn::make_ref<OutputSignalListener>(result.assembly(), result.quarn_object());
    simulation.add(outputs.get(), OutputSignalListener::RECOMMENDED_PRIO);
    adapter.add_listeners(app, &simulation, trelk_server_addr, result.quarn_object(), outputs.get());
}

TrelkKeyboardControls::TrelkKeyboardControls(std::shared_ptr<TrelkInputListener> trelk_input_listener,
                                             OsgTrelkAdapter* trelk_adapter, kynOSG::ExampleApplication* app)
    : listener_(std::move(trelk_input_listener)), app_(app) {
    if (!listener_ || !trelk_adapter) {
        throw std::invalid_argument("The keys of a controller's link need its input listener and adapter");
    }
    // Kept weakly, so the keys do not prolong the adapter's life; the input listener, by contrast,
    // is shared and stays alive with them.
    adapter_ = trelk_adapter->weakReference();
}

// Asks the adapter for the reset message before reloading. The two halves are independent: with
// the adapter gone the scene still reloads, and with the application gone the message is still
// requested.
void TrelkKeyboardControls::sendResetMessage() {
    if (const std::shared_ptr<OsgTrelkAdapter> adapter = adapter_.lock()) {
        adapter->sendResetMessage();
    }
    if (kynOSG::ExampleApplication* app = app_.get()) {
        kyn::ref_ptr<kynOSG::ExampleApplication> keep = app;
        app->reloadScene();
    }
}

// Builds the controls and passes them on with the same application. A null input listener or
// adapter throws from the controls' constructor, before the delegated constructor is entered.
TrelkKeyboardEventListener::TrelkKeyboardEventListener(std::shared_ptr<TrelkInputListener> trelk_input_listener,
                                                       kynOSG::ExampleApplication* app, OsgTrelkAdapter* trelk_adapter)
    : TrelkKeyboardEventListener(
          std::make_shared<TrelkKeyboardControls>(std::move(trelk_input_listener), trelk_adapter, app), app) {}

}  // namespace QuarnKyn
