#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kyn/Simulation.h"
#include "trelk/Messaging.pb.h"

namespace trelk {
class Server;
}  // namespace trelk
namespace Quarn::Physics::Signals {
class Output;
}  // namespace Quarn::Physics::Signals
namespace Quarn::Robotics::Signals {
class RobotOutputSignal;
}  // namespace Quarn::Robotics::Signals

namespace QuarnKyn {

// The sending half of the Trelk exchange: in the last event of every step (after the output signal
// listener refilled the output queue) it answers the request that the input listener took, when
// one is owed: with a reset message when a reset is pending, else with a sensor message built from
// the robot output signals of the queue (one entry per robot short name: joint angles, angular
// velocities and torques, object positions and RPYs, named sensors) and the simulated time. Nothing
// is thrown out of last: a failing send is logged at error level and the step goes on.
class TrelkOutputListener : public kynSDK::StepEventListener {
public:
    static constexpr int RECOMMENDED_PRIO = 90;

    // Throws std::invalid_argument for a null server.
    explicit TrelkOutputListener(std::shared_ptr<trelk::Server>& server);
    ~TrelkOutputListener() override;

    // The next owed reply is a reset message.
    void sendResetMessage() { reset_pending = true; }
    bool isResetPending() const { return reset_pending; }
    void last(const kyn::TimeStamp& simulated_time) override;
    // Not called by the simulation (only the last event is listened to); logs a warning.
    void post(const kyn::TimeStamp& prev_step) override;
    // The robot's short name of an output signal; empty, with a warning, outside a robot.
    static std::string robot_name_from(const Quarn::Robotics::Signals::RobotOutputSignal& signal);

    const std::shared_ptr<trelk::Server>& getServer() const { return server; }

private:
    // The robot names of a signal source.
    struct SourceNames {
        std::shared_ptr<Quarn::Physics::Signals::Output> source;
        std::string short_name;
        std::string full_name;
    };

    void sendSensorMessage(const kyn::TimeStamp& simulated_time);
    // The names of the signal's source, found once per source (the sources of a load keep their
    // owners); null when the source is in no robot (found again, with its warning, each time).
    const SourceNames* namesOf(const Quarn::Robotics::Signals::RobotOutputSignal& signal);
    // The entry of the robot in the message, emptied at its first use in a step.
    trelk::protobuf::SensorMessage_Object& entryOf(const std::string& robot);

    std::shared_ptr<trelk::Server> server;
    bool reset_pending = false;
    // The sensor message and its bytes, kept from step to step so that their memory serves again:
    // each step empties the entries of the robots it reports and drops the others.
    trelk::protobuf::SensorMessage message;
    std::string bytes;
    std::vector<std::string> reported;
    std::vector<SourceNames> names;
};

}  // namespace QuarnKyn
