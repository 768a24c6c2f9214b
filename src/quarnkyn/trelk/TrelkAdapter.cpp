// The Trelk adapter: the server, the input listener across scene loads and an output listener per
// load.
#include "quarnkyn/trelk/TrelkAdapter.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "trelk/Server.h"

namespace QuarnKyn {

TrelkAdapter::TrelkAdapter() = default;

TrelkAdapter::~TrelkAdapter() = default;

// Runs once per scene load. The server and the input listener outlive a load, while the output
// listener is replaced each time. A throw before the reset step leaves reset_pending set, so the
// reset goes out with the next successful call.
void TrelkAdapter::add_listeners(kynSDK::Simulation* simulation, const std::string& trelk_server_addr,
                                 const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                                 OutputSignalListener* output_signals, double time_step, bool auto_stepping) {
    if (!simulation) {
        throw std::invalid_argument("The Trelk adapter needs a simulation, got none");
    }
    if (!quarn_scene) {
        throw std::invalid_argument("The Trelk adapter needs a scene, got none");
    }
    // Once a server exists, trelk_server_addr is ignored: later loads stay on the first address.
    if (!server) {
        auto made = std::make_shared<trelk::Server>();
        made->bind(trelk_server_addr);
        server = std::move(made);
        SPDLOG_INFO("Trelk is listening on {}", trelk_server_addr);
    }
    output_signal_listener = output_signals;
    output_listener = new TrelkOutputListener(server);
    // A kept listener only swaps its scene, so time_step and auto_stepping count in the first call
    // alone.
    if (input_listener) {
        input_listener->updateScene(quarn_scene);
    } else {
        // Needs the server set above, as the listener's constructor throws without one.
        input_listener = createTrelkInputListener(quarn_scene, time_step, auto_stepping);
    }
    // The listeners of this load are held by the callback, so none of them is gone when a request
    // comes after the simulation dropped them.
    input_listener->setSensorRequestCallback(
        [signals = output_signal_listener, output = output_listener, shared = server](const kyn::TimeStamp& time) {
            if (signals) {
                signals->post(time);
            }
            output->last(time);
            // A request still owed here gets an error reply, because preFrame takes no further
            // request while must_send() holds.
            if (shared->must_send()) {
                TrelkInputListener::replyNotImplemented(*shared);
            }
        });
    if (reset_pending) {
        output_listener->sendResetMessage();
        reset_pending = false;
    }
    simulation->add(output_listener.get(), TrelkOutputListener::RECOMMENDED_PRIO);
}

// True means that a request was taken, even one answered with an error; false also covers a reply
// still owed.
bool TrelkAdapter::manualPreFrame(const kyn::TimeStamp& time) {
    return input_listener ? input_listener->preFrame(time) : false;
}

bool TrelkAdapter::waitForRequest(long timeout_ms) {
    if (!server) {
        return false;
    }
    // A failed wait is logged and looks like a timeout to the caller.
    try {
        return server->wait_for_request(timeout_ms);
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Could not wait for a Trelk request: {}", error.what());
        return false;
    }
}

void TrelkAdapter::sendResetMessage() {
    // A flag, not a count: two calls before the next load give one reset message.
    reset_pending = true;
}

bool TrelkAdapter::willSendResetMessage() {
    return reset_pending;
}

std::shared_ptr<TrelkInputListener> TrelkAdapter::createTrelkInputListener(
    const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step, bool auto_stepping) {
    return std::make_shared<TrelkInputListener>(server, quarn_scene, time_step, auto_stepping);
}

bool HeadlessTrelkInputListener::preFrame(const kyn::TimeStamp& time) {
    // Cleared before the base call, which may set it again through autostepOnCallback. The base
    // returns early while a reply is owed, without autostepOffCallback, so an old true would
    // otherwise last.
    stepping = false;
    return TrelkInputListener::preFrame(time);
}

bool HeadlessTrelkInputListener::takeResetRequest() {
    if (resets_requested == 0) {
        return false;
    }
    // Two resets between reads give true, true, then false.
    --resets_requested;
    return true;
}

std::shared_ptr<TrelkInputListener> HeadlessTrelkAdapter::createTrelkInputListener(
    const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step, bool auto_stepping) {
    return std::make_shared<HeadlessTrelkInputListener>(server, quarn_scene, time_step, auto_stepping);
}

HeadlessTrelkInputListener* HeadlessTrelkAdapter::headless() const {
    // The cast gives null for a null listener too, which the callers below turn into false.
    return dynamic_cast<HeadlessTrelkInputListener*>(input_listener.get());
}

bool HeadlessTrelkAdapter::isStepping() const {
    const auto* listener = headless();
    return listener && listener->isStepping();
}

bool HeadlessTrelkAdapter::isStopRequested() const {
    const auto* listener = headless();
    // Reading does not clear this: once set, it stays true across scene loads.
    return listener && listener->isStopRequested();
}

bool HeadlessTrelkAdapter::takeResetRequest() {
    auto* listener = headless();
    return listener && listener->takeResetRequest();
}

}  // namespace QuarnKyn
