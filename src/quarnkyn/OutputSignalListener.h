#pragma once

#include <memory>
#include <vector>

#include "kyn/Assembly.h"
#include "kyn/PowerLine.h"
#include "kyn/Simulation.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core
namespace Quarn::Physics::Signals {
class Output;
}  // namespace Quarn::Physics::Signals

namespace QuarnKyn {

using OutputVector = std::vector<std::shared_ptr<Quarn::Physics::Signals::Output>>;

// Reads a stepped simulation into output signals. It collects the output ports of a scene once,
// when it is made (those of nested systems before their holder's; only members that are systems
// are searched), and after every step rebuilds the output queue: one value signal per output whose
// layer object it finds, in that order, then one robot output signal per robot output, each built
// from the queue as it stands (so it sees the robot signals sent before it).
//
//   hinge angle / angular velocity        the joint's angle / current speed
//   prismatic position / velocity          the joint's coordinate / current speed
//   rigid body position / RPY / velocity   world position, rotation (Euler convention 20), velocity
//   mate connector outputs                 the observer frame's position, RPY, velocity, angular
//                                          velocity, acceleration, angular acceleration; relative to
//                                          the reference connector's frame unless that is the world
//   rotational body angle / velocity       the power-line RotationalUnit of its name
//   1-D velocity motor torque              its VelocityConstraint's torque of the last step
//   gear / engine / converter torques      the power line's Gear connector force, the engine's
//                                          output torque, minus the pump torque, the turbine torque
//
// The class of each output is found once, when the listener is made; layer objects are looked up
// by the model object's name at every step. A missing observer frame
// is logged at error level ("Could not find observer frame with name {}") and the output sends
// nothing, a missing reference frame too; any other miss sends nothing, silently.
class OutputSignalListener : public kynSDK::StepEventListener {
public:
    static constexpr int RECOMMENDED_PRIO = 100;

    // Throws std::invalid_argument for a null assembly or scene.
    OutputSignalListener(kynSDK::Assembly* assembly, const std::shared_ptr<Quarn::Core::Object>& quarn_scene);
    ~OutputSignalListener() override;

    // Rebuilds the output queue; the time is not used.
    void post(const kyn::TimeStamp& time) override;
    // Clears the output queue and fills it from the simulation's present state.
    void syncOutputSignals();

    // The scene's outputs in the order they are read.
    const OutputVector& getOutputs() const { return outputs; }

    // The classes of output read into value signals.
    enum class Kind;

private:
    kyn::ref_ptr<kynSDK::Assembly> assembly;
    kyn::ref_ptr<kynPowerLine::PowerLine> power_line;
    OutputVector outputs;
    // Per output, found when the listener is made: the class it is read as, and whether it is a
    // robot output.
    std::vector<Kind> kinds;
    std::vector<bool> robots;
};

}  // namespace QuarnKyn
