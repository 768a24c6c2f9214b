#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kyn/Assembly.h"
#include "kyn/PowerLine.h"
#include "kyn/Simulation.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core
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
// sub-assemblies first). The kind of each target and the motor or spring controller it drives are
// found at its first signal and kept while the target lives (found again when the target names
// another motor or spring); the rest is looked up by name at each signal. A robot signal's values
// and events go to their targets as they are spread, without a signal made for each. A signal
// whose target has no layer counterpart is consumed without effect and reported once per target
// (warning).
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

    // The classes of target that values drive.
    enum class Kind;

private:
    struct Target;
    // A value or control event of a robot signal with its target, waiting to be applied.
    struct Spread {
        std::shared_ptr<Quarn::Physics::Signals::Input> target;
        double value;
        bool isEvent;
    };

    void findAllSecondaryConstraints(const kynSDK::Assembly& assembly);
    // Applies one signal; false when its target has no layer counterpart.
    bool apply(const Quarn::Physics::Signals::InputSignal& signal);
    // Applies a real value or a control event to the target; false when the target has no layer
    // counterpart.
    bool applyValue(const std::shared_ptr<Quarn::Physics::Signals::Input>& target, double value);
    bool applyEvent(const Quarn::Physics::Signals::Input& target, bool value);
    // What was found for the target, found now at its first signal.
    Target& targetOf(const std::shared_ptr<Quarn::Physics::Signals::Input>& target);
    // The controller of class T for the motor or spring, kept in the target's entry.
    template <class T>
    T* controllerOf(Target& target, const std::shared_ptr<Quarn::Core::Object>& model);
    void reportMissing(const std::shared_ptr<Quarn::Physics::Signals::Input>& target);

    kyn::ref_ptr<kynSDK::Assembly> assembly;
    kyn::ref_ptr<kynPowerLine::PowerLine> power_line;
    std::unordered_map<std::string, kyn::ref_ptr<kyn::ElementaryConstraint>> secondary_constraints;
    // Targets reported as having no layer counterpart.
    std::set<std::weak_ptr<Quarn::Physics::Signals::Input>, std::owner_less<>> reported;
    // The targets met so far (a few per model; targets made anew per signal are forgotten in
    // batches), and the buffers of one pre-collide event, kept so that their storage serves again.
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::shared_ptr<Quarn::Physics::Signals::InputSignal>> signals;
    std::vector<Spread> spread;
};

// The power line "QuarnPowerLine" anywhere below the assembly, or null.
kynPowerLine::PowerLine* findQuarnPowerLine(const kynSDK::Assembly& assembly);

}  // namespace QuarnKyn
