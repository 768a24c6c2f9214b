#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "kyn/Assembly.h"
#include "kyn/PowerLine.h"
#include "kyn/Simulation.h"

namespace Quarn::Physics::Signals {
class Input;
class InputSignal;
}  // namespace Quarn::Physics::Signals

namespace QuarnKyn {

// Applies the queued input signals to a mapped simulation before each step. Added to a
// simulation it pops the input queue in every pre-collide event, expands each robot input signal
// into a real signal per value target and a bool signal per control-event target (after the
// directly sent ones, so they win on the same controller), and writes each value into the layer
// object that the mapper made for the signal's target, found by the target model object's name:
//
//   velocity motor input (rotational or linear)  speed of the motor's TargetSpeedController
//   torque or force motor input                   force range [v, v] of its TargetSpeedController,
//                                                 v held below max_effort, then above min_effort
//   torsion or linear spring input                position of the spring's LockController
//   combustion engine throttle                    throttle of the power line's CombustionEngine
//   drive-train torque motor input                the clamped torque as a load on the power-line
//                                                 RotationalUnit of each charge's owner
//   one-dimensional velocity motor input          target velocity of its VelocityConstraint
//   vacuum gripper state input (bool)             the pump of every SuctionGripper of its name
//
// Motors and springs are indexed once, when the listener is made: enabled, named secondary
// constraints of the assembly's joints, the first met under a name wins (deeper and earlier
// sub-assemblies first). The rest is looked up by name at each signal. A signal whose target has
// no layer counterpart is consumed without effect and reported once per target (warning).
class InputSignalListener : public kynSDK::StepEventListener {
public:
    // The priority to add it at; host code that sends signals from its own pre-collide listener
    // uses SEND_SIGNAL_PRIO so that its signals act in the same step.
    static constexpr int RECOMMENDED_PRIO = 99;
    static constexpr int SEND_SIGNAL_PRIO = 100;

    // Throws std::invalid_argument for a null assembly.
    explicit InputSignalListener(kynSDK::Assembly* assembly);
    ~InputSignalListener() override;

    // Drops the signals that wait in the input queue, with a warning: they were sent too late for
    // the step they were meant for.
    void addNotification() override;
    // Pops and applies the input queue; the time is not used.
    void preCollide(const kyn::TimeStamp& time) override;

    // The motor and spring controllers found at construction, by name.
    kyn::ElementaryConstraint* findSecondaryConstraint(const std::string& name) const;
    kynPowerLine::PowerLine* getPowerLine() const { return power_line.get(); }

private:
    void findAllSecondaryConstraints(const kynSDK::Assembly& assembly);
    // Applies one signal; false when its target has no layer counterpart.
    bool apply(const Quarn::Physics::Signals::InputSignal& signal);
    void reportMissing(const std::shared_ptr<Quarn::Physics::Signals::Input>& target);

    kyn::ref_ptr<kynSDK::Assembly> assembly;
    kyn::ref_ptr<kynPowerLine::PowerLine> power_line;
    std::unordered_map<std::string, kyn::ref_ptr<kyn::ElementaryConstraint>> secondary_constraints;
    // Targets reported as having no layer counterpart.
    std::set<std::weak_ptr<Quarn::Physics::Signals::Input>, std::owner_less<>> reported;
};

// The power line "QuarnPowerLine" anywhere below the assembly, or null.
kynPowerLine::PowerLine* findQuarnPowerLine(const kynSDK::Assembly& assembly);

}  // namespace QuarnKyn
