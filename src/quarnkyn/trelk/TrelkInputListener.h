#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kyn/Math.h"
#include "quarnkyn/trelk/RobotSignals.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core
namespace trelk {
class ControlMessage;
class Message;
class Server;
namespace protobuf {
class ControlMessageEntries;
class ControlMessage_Object;
}  // namespace protobuf
}  // namespace trelk

namespace QuarnKyn {

// The receiving half of the Trelk exchange. A frame driver (the viewer, TrelkAdapter::manualPreFrame
// or a script) calls preFrame between steps; each call takes at most one request off the server's
// reply socket without waiting:
//
//   handshake request   answered at once with the scene's robots, their controls and sensors
//   control message     one robot input signal per robot of the scene that the message names,
//                       queued for the next step; the output listener answers after that step
//   reset request       resetCallback(), then answered at once with a reset message
//   error message       stopApplicationCallback(); the reply stays owed
//   sensor request      the sensor-request callback, with the frame's time
//   anything else       answered at once with an error message, as are bytes that do not decode
//
// Nothing a controller sends is thrown out of preFrame: bad content is logged and skipped, and a
// failing send is logged at error level. The four hooks do nothing here; a frame driver derives
// to follow the exchange (start and stop stepping, reload the scene, stop).
class TrelkInputListener {
public:
    // Throws std::invalid_argument for a null server or scene.
    TrelkInputListener(std::shared_ptr<trelk::Server>& server, const std::shared_ptr<Quarn::Core::Object>& quarn_scene,
                       double time_step, bool autostepping_enabled);
    virtual ~TrelkInputListener();

    // True when a request was taken off the socket and handled; false when a reply is still owed
    // (nothing else happens then) or no request was waiting (the auto-step-off hook runs).
    virtual bool preFrame(const kyn::TimeStamp& time);
    virtual void autostepOffCallback() {}
    virtual void autostepOnCallback() {}
    virtual void stopApplicationCallback() {}
    virtual void resetCallback() {}

    void set_autostepping_enabled(bool enabled) { autostepping_enabled = enabled; }
    bool is_autostepping_enabled() const { return autostepping_enabled; }
    // True after a frame that brought a control message, until a frame that found no request.
    bool is_trelk_signal_available() const { return trelk_signal_available; }
    // Replaces the callback run for a sensor request; an empty function does nothing.
    void setSensorRequestCallback(std::function<void(const kyn::TimeStamp&)> callback);
    // Replaces the scene in which robots are looked up, from the next request on. Throws
    // std::invalid_argument for a null scene.
    void updateScene(const std::shared_ptr<Quarn::Core::Object>& quarn_scene);
    std::shared_ptr<Quarn::Core::Object> getScene() const { return scene; }
    const std::shared_ptr<trelk::Server>& getServer() const { return server; }
    double getTimeStep() const { return time_step; }

    // The text of the error reply to a request this side does not serve.
    static constexpr const char* NOT_IMPLEMENTED_TEXT =
        "Sorry, but answering your message is not implemented on this server yet";
    // Sends that error reply over the server, logging a failure; false when it did not go out.
    static bool replyNotImplemented(trelk::Server& server);

private:
    void handle(const trelk::Message& message, const kyn::TimeStamp& time);
    void answerHandshake();
    // The values of a robot in the control message taken, or null when it has none.
    using ControlObjectFinder = std::function<const trelk::protobuf::ControlMessage_Object*(const std::string&)>;
    // A control message taken: the hooks run and its robots' signals are queued.
    void takeControl(const ControlObjectFinder& find);
    void queueControls(const ControlObjectFinder& find);
    // Sends the reply and logs a failure; false when it did not go out.
    static bool reply(trelk::Server& server, const trelk::Message& message);

    std::shared_ptr<trelk::Server> server;
    std::shared_ptr<Quarn::Core::Object> scene;
    // The scene's robots and their inputs, found at the first control message after the scene
    // was set and again at the first after any object member was set to an object or a list
    // (an input added to the scene): between those the walk would find the same.
    std::optional<std::vector<RobotAndInput>> robot_inputs;
    std::uint64_t robot_inputs_found_at = 0;  // Quarn::Core::Object::objectMemberStores() then
    bool autostepping_enabled;
    double time_step;
    bool trelk_signal_available = false;
    std::function<void(const kyn::TimeStamp&)> sensor_request_callback;
    // The bytes of the request taken last, and the control message they held, both kept from
    // request to request so that a running exchange reuses their storage.
    std::string request;
    std::unique_ptr<trelk::protobuf::ControlMessageEntries> control_entries;
    // Per robot of robot_inputs, the signal its last control message became.
    struct SentSignal;
    std::vector<SentSignal> sent_signals;
};

}  // namespace QuarnKyn
