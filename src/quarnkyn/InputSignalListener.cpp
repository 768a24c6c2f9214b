// The input signal listener: input queue to motors, springs, drive-train units and grippers.
#include "quarnkyn/InputSignalListener.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "bundles/DriveTrain/CombustionEngine.h"
#include "bundles/DriveTrain/Signals/CombustionEngineThrottleInput.h"
#include "bundles/DriveTrain/Signals/TorqueMotorInput.h"
#include "bundles/DriveTrain/TorqueMotor.h"
#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics/Interactions/Interaction1DOF.h"
#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/InputSignal.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics1D/Signals/RotationalVelocityMotor1DVelocityInput.h"
#include "bundles/Physics3D/Interactions/ForceMotor.h"
#include "bundles/Physics3D/Interactions/LinearSpring.h"
#include "bundles/Physics3D/Interactions/LinearVelocityMotor.h"
#include "bundles/Physics3D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics3D/Interactions/TorqueMotor.h"
#include "bundles/Physics3D/Interactions/TorsionSpring.h"
#include "bundles/Physics3D/Signals/ForceMotorForceInput.h"
#include "bundles/Physics3D/Signals/LinearSpringPositionInput.h"
#include "bundles/Physics3D/Signals/LinearVelocityMotorVelocityInput.h"
#include "bundles/Physics3D/Signals/RotationalVelocityMotorVelocityInput.h"
#include "bundles/Physics3D/Signals/TorqueMotorTorqueInput.h"
#include "bundles/Physics3D/Signals/TorsionSpringAngleInput.h"
#include "bundles/Robotics/EndEffectors/VacuumGripper.h"
#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotInputSignal.h"
#include "bundles/Robotics/SpreadRobotSignal.h"
#include "bundles/Robotics/Signals/VacuumGripperStateInput.h"
#include "kyn/Model.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/Signals.h"

namespace QuarnKyn {

namespace {

using Quarn::Physics::Signals::BoolInputSignal;
using Quarn::Physics::Signals::Input;
using Quarn::Physics::Signals::InputSignal;
using Quarn::Physics::Signals::RealInputSignal;

// Name findQuarnPowerLine searches by. A power line under another name is not found, and throttle,
// drive-train torque and 1D velocity inputs then count as missing.
constexpr const char* kPowerLineName = "QuarnPowerLine";

// Every suction gripper of the name in the tree, the assembly itself included.
void collectGrippers(const kynSDK::Assembly& assembly, const kyn::Name& name,
                     std::vector<kynModel::SuctionGripper*>& found) {
    // Only sub-assemblies are tested here, so applyEvent tests its root assembly itself before it
    // calls this.
    for (const auto& sub : assembly.getAssemblies()) {
        auto* gripper = dynamic_cast<kynModel::SuctionGripper*>(sub.get());
        if (gripper && sub->getName() == name) {
            found.push_back(gripper);
        }
        // The search goes on below a match as well, so a gripper nested inside another of the same
        // name is found too.
        collectGrippers(*sub, name, found);
    }
}

}  // namespace

// Null both when nothing has the name and when what has it is not a power line; applyValue checks
// for null before each use.
kynPowerLine::PowerLine* findQuarnPowerLine(const kynSDK::Assembly& assembly) {
    return dynamic_cast<kynPowerLine::PowerLine*>(assembly.getAssembly(kyn::Name(kPowerLineName), true));
}

// The power line and the secondary constraints are looked up here, once. One added to the assembly
// afterwards is not seen by this listener, whereas grippers, drive-train units and 1D constraints
// are searched anew for each signal.
InputSignalListener::InputSignalListener(kynSDK::Assembly* assembly_)
    : kynSDK::StepEventListener(PRE_COLLIDE), assembly(assembly_) {
    // Must come before the lookups below, which dereference the pointer.
    if (!assembly_) {
        throw std::invalid_argument("InputSignalListener needs an assembly, got none");
    }
    power_line = findQuarnPowerLine(*assembly_);
    setName(kyn::Name("InputSignalListener"));
    findAllSecondaryConstraints(*assembly_);
}

InputSignalListener::~InputSignalListener() = default;

// Fills the name table depth first: sub-assemblies are entered before the assembly's own
// constraints, and try_emplace keeps the first entry of a name. If a sub-assembly and its parent
// both hold a secondary constraint "motor", the sub-assembly's is the one driven and the parent's
// is ignored.
void InputSignalListener::findAllSecondaryConstraints(const kynSDK::Assembly& from) {
    for (const auto& sub : from.getAssemblies()) {
        findAllSecondaryConstraints(*sub);
    }
    for (const auto& constraint : from.getConstraints()) {
        for (int i = 0; i < constraint->getNumSecondaryConstraints(); ++i) {
            auto* secondary = constraint->getSecondaryConstraint(i);
            // The enabled state is read only at this moment: a controller that is disabled now and
            // enabled later stays out of the table, and signals for it are reported as missing.
            // Unnamed ones are left out because the name is the only key.
            if (secondary && secondary->isEnabled() && !secondary->getName().empty()) {
                secondary_constraints.try_emplace(secondary->getName().str(), secondary);
            }
        }
    }
}

kyn::ElementaryConstraint* InputSignalListener::findSecondaryConstraint(const std::string& name) const {
    const auto found = secondary_constraints.find(name);
    return found == secondary_constraints.end() ? nullptr : found->second.get();
}

// The returned signals are only tested for being empty and then go with the statement, so none of
// them is applied; the warning is all that remains of them.
void InputSignalListener::addNotification() {
    if (!Signals::popInputSignals().empty()) {
        SPDLOG_WARN(
            "While adding listener to simulation there were signals present - indicating that signals are sent "
            "\"late\", i.e. end up in the next step instead of current. A common cause is to not send them at latest "
            "in preCollide with highest priority");
    }
}

// The classes of target this listener drives, found once per target.
enum class InputSignalListener::Kind {
    Other,  // passed over
    // Each kind from here on pairs one input class in kindOf with one case in applyValue; a new
    // kind needs both, or its signals are passed over.
    LinearVelocity,
    RotationalVelocity,
    Torque,
    Force,
    TorsionSpring,
    LinearSpring,
    Throttle,
    DriveTrainTorque,
    Velocity1D,
};

// What is remembered of one input between steps, so that the chain of casts in kindOf and the
// lookup by name do not run for every signal. The weak pointers let the input and its model die
// while the entry lives.
struct InputSignalListener::Target {
    std::weak_ptr<Input> input;
    // Only compared by sameObject, never dereferenced, since the input may be gone.
    const Input* address = nullptr;
    Kind kind = Kind::Other;
    // The motor or spring the controller was found for, and the controller (null: none).
    std::weak_ptr<Quarn::Core::Object> model;
    const Quarn::Core::Object* modelAddress = nullptr;
    // Tells "not looked up yet" from "looked up, none there", so that a miss is remembered as well
    // and the table is not searched again for the same model.
    bool found = false;
    kyn::ElementaryConstraint* controller = nullptr;
};

namespace {

// The first class that matches decides, and a null target matches none and gives Other. The result
// is what permits the static_casts in applyValue, so a kind may be returned only after the cast to
// its own class succeeded.
InputSignalListener::Kind kindOf(const Input* target) {
    namespace Sig3 = Quarn::Physics3D::Signals;
    using Kind = InputSignalListener::Kind;
    if (dynamic_cast<const Sig3::LinearVelocityMotorVelocityInput*>(target)) {
        return Kind::LinearVelocity;
    }
    if (dynamic_cast<const Sig3::RotationalVelocityMotorVelocityInput*>(target)) {
        return Kind::RotationalVelocity;
    }
    if (dynamic_cast<const Sig3::TorqueMotorTorqueInput*>(target)) {
        return Kind::Torque;
    }
    if (dynamic_cast<const Sig3::ForceMotorForceInput*>(target)) {
        return Kind::Force;
    }
    if (dynamic_cast<const Sig3::TorsionSpringAngleInput*>(target)) {
        return Kind::TorsionSpring;
    }
    if (dynamic_cast<const Sig3::LinearSpringPositionInput*>(target)) {
        return Kind::LinearSpring;
    }
    if (dynamic_cast<const Quarn::DriveTrain::Signals::CombustionEngineThrottleInput*>(target)) {
        return Kind::Throttle;
    }
    if (dynamic_cast<const Quarn::DriveTrain::Signals::TorqueMotorInput*>(target)) {
        return Kind::DriveTrainTorque;
    }
    if (dynamic_cast<const Quarn::Physics1D::Signals::RotationalVelocityMotor1DVelocityInput*>(target)) {
        return Kind::Velocity1D;
    }
    return Kind::Other;
}

// Whether the kept pointer (with the address it was kept for) is the object: the same address and
// the same owner, so that an object made where a dead one was is not taken for it.
template <class T, class U>
bool sameObject(const std::weak_ptr<T>& kept, const void* address, const std::shared_ptr<U>& object) {
    // An address alone can be reused after an object dies. The kept weak pointer holds on to the
    // old control block, so a new object at that address has another owner, and one of the
    // owner_before calls tells them apart. Two null pointers without an owner count as the same.
    return address == object.get() && !kept.owner_before(object) && !object.owner_before(kept);
}

}  // namespace

// Runs in three passes: robot signals are spread into single values, then the plain signals are
// applied, then the spread values. If a plain signal sets a motor's speed to 1 and a robot signal
// in the same batch sets it to 2, the motor ends at 2, whichever was sent first.
void InputSignalListener::preCollide(const kyn::TimeStamp&) {
    Signals::takeInputSignals(signals);
    // The signals in order, then what the robot signals spread over their robots' inputs; a robot
    // signal itself drives nothing here.
    struct Collect final : Quarn::Robotics::Signals::RobotSignalSink {
        std::vector<Spread>& into;
        explicit Collect(std::vector<Spread>& into_) : into(into_) {}
        void value(double value, const std::shared_ptr<Input>& target) override {
            into.push_back({target, value, false});
        }
        void event(bool event, const std::shared_ptr<Input>& target) override {
            // An event shares the number field with real values as 1.0 or 0.0; the flag makes the
            // last pass turn it back into a boolean and send it to applyEvent.
            into.push_back({target, event ? 1.0 : 0.0, true});
        }
    } collect(spread);
    // Entries can be left over if an earlier call ended in an exception before its final clear.
    spread.clear();
    for (auto& signal : signals) {
        if (!signal) {
            continue;
        }
        const auto target = signal->target();
        namespace Robotics = Quarn::Robotics::Signals;
        if (const auto* robot = dynamic_cast<const Robotics::RobotInput*>(target.get())) {
            if (const auto* robotSignal = dynamic_cast<const Robotics::RobotInputSignal*>(signal.get())) {
                Robotics::spreadRobotSignal(robot->targets(), *robot, *robotSignal, collect);
            }
            signal.reset();  // spread (or nothing to spread): not applied itself
        }
    }
    for (const auto& signal : signals) {
        if (!signal) {
            continue;
        }
        const auto target = signal->target();
        // A signal without a target is dropped silently. The test also keeps apply from
        // dereferencing a null target.
        if (target && !apply(*signal)) {
            reportMissing(target);
        }
    }
    for (const Spread& entry : spread) {
        const bool applied =
            entry.isEvent ? applyEvent(*entry.target, entry.value != 0) : applyValue(entry.target, entry.value);
        if (!applied) {
            reportMissing(entry.target);
        }
    }
    // The signals and their targets are not held beyond the event.
    spread.clear();
    signals.clear();
}

void InputSignalListener::reportMissing(const std::shared_ptr<Input>& target) {
    // The insertion succeeds only the first time, so an input that gets a signal at every step is
    // warned about once and not at every step.
    if (reported.insert(target).second) {
        SPDLOG_WARN("No simulation object for input {} - its signals are dropped", target->getName());
    }
}

// False means that the input is of a driven class but nothing in the simulation was found for it,
// which the caller reports. Signals this listener does not handle give true, so they raise no
// warning.
bool InputSignalListener::apply(const InputSignal& signal) {
    const auto target = signal.target();
    if (const auto* boolean = dynamic_cast<const BoolInputSignal*>(&signal)) {
        return applyEvent(*target, boolean->value());
    }
    if (const auto* real = dynamic_cast<const RealInputSignal*>(&signal)) {
        return applyValue(target, real->value());
    }
    return true;  // neither real nor boolean (a robot signal): passed over
}

bool InputSignalListener::applyEvent(const Input& target, bool value) {
    const auto* in = dynamic_cast<const Quarn::Robotics::Signals::VacuumGripperStateInput*>(&target);
    if (!in) {
        return true;  // a target of a class this listener does not drive: passed over
    }
    const auto gripper = in->vacuum_gripper();
    if (!gripper) {
        return false;
    }
    // The gripper mapping names each layer gripper of a model gripper after it.
    const kyn::Name name(gripper->getName());
    std::vector<kynModel::SuctionGripper*> grippers;
    // collectGrippers starts at the children, so the listener's own assembly is matched here.
    if (auto* self = dynamic_cast<kynModel::SuctionGripper*>(assembly.get()); self && self->getName() == name) {
        grippers.push_back(self);
    }
    collectGrippers(*assembly, name, grippers);
    // One gripper with a vacuum system is enough for success. Of three layer grippers where one
    // has none, two are switched and the result is true; if none has one, the input is reported as
    // missing.
    bool switched = false;
    for (auto* found : grippers) {
        if (auto* vacuum = found->getVacuumSystem()) {
            vacuum->setEnablePump(value);
            switched = true;
        }
    }
    return switched;
}

// The entries are held by unique_ptr, so the reference survives growth of the list, but not the
// clear below: use it only until the next call.
InputSignalListener::Target& InputSignalListener::targetOf(const std::shared_ptr<Input>& target) {
    for (const auto& known : targets) {
        if (sameObject(known->input, known->address, target)) {
            return *known;
        }
    }
    // Targets made anew for each signal would pile up: what is kept stays small.
    constexpr std::size_t kept = 64;
    // With 64 entries held, the next unknown input empties the list and becomes its first entry.
    // Inputs dropped this way lose nothing but their remembered lookup, which is done again at
    // their next signal.
    if (targets.size() == kept) {
        targets.clear();
    }
    auto made = std::make_unique<Target>();
    made->input = target;
    made->address = target.get();
    made->kind = kindOf(target.get());
    targets.push_back(std::move(made));
    return *targets.back();
}

template <class T>
T* InputSignalListener::controllerOf(Target& target, const std::shared_ptr<Quarn::Core::Object>& model) {
    // Looks up again only when the input now refers to another model object. A model that is
    // merely renamed keeps the controller found under its old name.
    if (!target.found || !sameObject(target.model, target.modelAddress, model)) {
        target.model = model;
        target.modelAddress = model.get();
        target.found = true;
        target.controller = model ? findSecondaryConstraint(model->getName()) : nullptr;
    }
    // The table holds controllers of different classes, so a name that leads to one of the wrong
    // class gives null and counts as missing.
    return dynamic_cast<T*>(target.controller);
}

bool InputSignalListener::applyValue(const std::shared_ptr<Input>& input, double v) {
    namespace Sig3 = Quarn::Physics3D::Signals;
    Target& target = targetOf(input);
    const Input* in = input.get();

    auto setSpeed = [&](const std::shared_ptr<Quarn::Core::Object>& motor) {
        auto* speed = controllerOf<kyn::TargetSpeedController>(target, motor);
        if (speed) {
            speed->setSpeed(v);
        }
        return speed != nullptr;
    };
    // Drives effort through a speed controller: both force bounds get the same value, which leaves
    // the controller no range to choose from. With a held effort of 5 the range is 5 to 5. The
    // target speed is left as it was.
    auto setEffort = [&](const std::shared_ptr<Quarn::Physics::Interactions::Interaction1DOF>& motor) {
        auto* speed = controllerOf<kyn::TargetSpeedController>(target, motor);
        if (speed) {
            const double c = QuarnToKynMapper::heldEffort(v, *motor);
            speed->setForceRange(c, c, 0);
        }
        return speed != nullptr;
    };
    auto setPosition = [&](const std::shared_ptr<Quarn::Core::Object>& spring) {
        auto* lock = controllerOf<kyn::LockController>(target, spring);
        if (lock) {
            lock->setPosition(v);
        }
        return lock != nullptr;
    };

    // The static_casts below are unchecked and rely on kindOf having matched exactly the class
    // named in each case; a mismatch would be undefined behaviour.
    switch (target.kind) {
    case Kind::LinearVelocity:
        return setSpeed(static_cast<const Sig3::LinearVelocityMotorVelocityInput*>(in)->motor());
    case Kind::RotationalVelocity:
        return setSpeed(static_cast<const Sig3::RotationalVelocityMotorVelocityInput*>(in)->motor());
    case Kind::Torque:
        return setEffort(static_cast<const Sig3::TorqueMotorTorqueInput*>(in)->motor());
    case Kind::Force:
        return setEffort(static_cast<const Sig3::ForceMotorForceInput*>(in)->motor());
    case Kind::TorsionSpring:
        return setPosition(static_cast<const Sig3::TorsionSpringAngleInput*>(in)->spring());
    case Kind::LinearSpring:
        return setPosition(static_cast<const Sig3::LinearSpringPositionInput*>(in)->spring());
    case Kind::Throttle: {
        const auto engine = static_cast<const Quarn::DriveTrain::Signals::CombustionEngineThrottleInput*>(in)
                                ->combustion_engine();
        // The unit is found by the engine's name at every signal and not kept in the target entry.
        // A missing power line, engine or unit all end as null and so as false.
        auto* unit = power_line && engine
                         ? dynamic_cast<kynDriveTrain::CombustionEngine*>(power_line->getUnit(kyn::Name(engine->getName())))
                         : nullptr;
        if (unit) {
            unit->setThrottle(v);
        }
        return unit != nullptr;
    }
    case Kind::DriveTrainTorque: {
        const auto motor = static_cast<const Quarn::DriveTrain::Signals::TorqueMotorInput*>(in)->motor();
        if (!power_line || !motor) {
            return false;
        }
        const double torque = QuarnToKynMapper::heldEffort(v, *motor);
        bool loaded = false;
        // The full torque goes to the owner of each charge and is not divided: with a held effort
        // of 10 and two charges on different units, each unit is given 10.
        for (const auto& charge : motor->charges()) {
            const auto owner = charge ? charge->getOwner() : nullptr;
            auto* unit = owner ? dynamic_cast<kynPowerLine::RotationalUnit*>(power_line->getUnit(kyn::Name(owner->getName())))
                               : nullptr;
            // Owners without a matching rotational unit are skipped; the input counts as missing
            // only if no charge led to a unit that could be loaded.
            if (unit && unit->getRotationalDimension()) {
                unit->getRotationalDimension()->addLoad(torque);
                loaded = true;
            }
        }
        return loaded;
    }
    case Kind::Velocity1D: {
        const auto motor =
            static_cast<const Quarn::Physics1D::Signals::RotationalVelocityMotor1DVelocityInput*>(in)->motor();
        // The constraint is searched in the assembly and not in the power line, yet without a
        // power line the search is not made and the input counts as missing.
        auto* constraint = power_line && motor ? dynamic_cast<kynDriveTrain::VelocityConstraint*>(
                                                     assembly->getConstraint(kyn::Name(motor->getName()), true))
                                               : nullptr;
        if (constraint) {
            constraint->setTargetVelocity(v);
        }
        return constraint != nullptr;
    }
    case Kind::Other:
        break;
    }
    return true;  // a target of a class this listener does not drive: passed over
}

}  // namespace QuarnKyn
