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

constexpr const char* kPowerLineName = "QuarnPowerLine";

// Every suction gripper of the name in the tree, the assembly itself included.
void collectGrippers(const kynSDK::Assembly& assembly, const kyn::Name& name,
                     std::vector<kynModel::SuctionGripper*>& found) {
    for (const auto& sub : assembly.getAssemblies()) {
        auto* gripper = dynamic_cast<kynModel::SuctionGripper*>(sub.get());
        if (gripper && sub->getName() == name) {
            found.push_back(gripper);
        }
        collectGrippers(*sub, name, found);
    }
}

}  // namespace

kynPowerLine::PowerLine* findQuarnPowerLine(const kynSDK::Assembly& assembly) {
    return dynamic_cast<kynPowerLine::PowerLine*>(assembly.getAssembly(kyn::Name(kPowerLineName), true));
}

InputSignalListener::InputSignalListener(kynSDK::Assembly* assembly_)
    : kynSDK::StepEventListener(PRE_COLLIDE), assembly(assembly_) {
    if (!assembly_) {
        throw std::invalid_argument("InputSignalListener needs an assembly, got none");
    }
    power_line = findQuarnPowerLine(*assembly_);
    setName(kyn::Name("InputSignalListener"));
    findAllSecondaryConstraints(*assembly_);
}

InputSignalListener::~InputSignalListener() = default;

void InputSignalListener::findAllSecondaryConstraints(const kynSDK::Assembly& from) {
    for (const auto& sub : from.getAssemblies()) {
        findAllSecondaryConstraints(*sub);
    }
    for (const auto& constraint : from.getConstraints()) {
        for (int i = 0; i < constraint->getNumSecondaryConstraints(); ++i) {
            auto* secondary = constraint->getSecondaryConstraint(i);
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

void InputSignalListener::addNotification() {
    if (!Signals::popInputSignals().empty()) {
        SPDLOG_WARN(
            "While adding listener to simulation there were signals present - indicating that signals are sent "
            "\"late\", i.e. end up in the next step instead of current. A common cause is to not send them at latest "
            "in preCollide with highest priority");
    }
}

void InputSignalListener::preCollide(const kyn::TimeStamp&) {
    auto signals = Signals::popInputSignals();
    // The signals in order, then what the robot signals spread over their robots' inputs; a robot
    // signal itself drives nothing here.
    std::vector<std::shared_ptr<InputSignal>> expanded;
    std::size_t kept = 0;
    for (auto& signal : signals) {
        if (!signal) {
            continue;
        }
        if (const auto* robot = dynamic_cast<const Quarn::Robotics::Signals::RobotInput*>(signal->target().get())) {
            auto made = robot->process(signal);
            expanded.insert(expanded.end(), made.begin(), made.end());
        } else {
            signals[kept++] = std::move(signal);
        }
    }
    signals.resize(kept);
    signals.insert(signals.end(), expanded.begin(), expanded.end());
    for (const auto& signal : signals) {
        if (!signal || !signal->target()) {
            continue;
        }
        if (!apply(*signal)) {
            reportMissing(signal->target());
        }
    }
}

void InputSignalListener::reportMissing(const std::shared_ptr<Input>& target) {
    if (reported.insert(target).second) {
        SPDLOG_WARN("No simulation object for input {} - its signals are dropped", target->getName());
    }
}

bool InputSignalListener::apply(const InputSignal& signal) {
    namespace Sig3 = Quarn::Physics3D::Signals;
    const auto target = signal.target();

    if (const auto* boolean = dynamic_cast<const BoolInputSignal*>(&signal)) {
        const auto* in = dynamic_cast<const Quarn::Robotics::Signals::VacuumGripperStateInput*>(target.get());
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
        if (auto* self = dynamic_cast<kynModel::SuctionGripper*>(assembly.get()); self && self->getName() == name) {
            grippers.push_back(self);
        }
        collectGrippers(*assembly, name, grippers);
        bool switched = false;
        for (auto* found : grippers) {
            if (auto* vacuum = found->getVacuumSystem()) {
                vacuum->setEnablePump(boolean->value());
                switched = true;
            }
        }
        return switched;
    }

    const auto* real = dynamic_cast<const RealInputSignal*>(&signal);
    if (!real) {
        return true;  // neither real nor boolean (a robot signal): passed over
    }
    const double v = real->value();

    // Motors and springs on the joints, from the table made at construction.
    auto controller = [&](const std::shared_ptr<Quarn::Core::Object>& model) -> kyn::ElementaryConstraint* {
        return model ? findSecondaryConstraint(model->getName()) : nullptr;
    };
    auto setSpeed = [&](const std::shared_ptr<Quarn::Core::Object>& motor) {
        auto* speed = dynamic_cast<kyn::TargetSpeedController*>(controller(motor));
        if (speed) {
            speed->setSpeed(v);
        }
        return speed != nullptr;
    };
    auto setEffort = [&](const std::shared_ptr<Quarn::Physics::Interactions::Interaction1DOF>& motor) {
        auto* speed = dynamic_cast<kyn::TargetSpeedController*>(controller(motor));
        if (speed) {
            const double c = QuarnToKynMapper::heldEffort(v, *motor);
            speed->setForceRange(c, c, 0);
        }
        return speed != nullptr;
    };
    auto setPosition = [&](const std::shared_ptr<Quarn::Core::Object>& spring) {
        auto* lock = dynamic_cast<kyn::LockController*>(controller(spring));
        if (lock) {
            lock->setPosition(v);
        }
        return lock != nullptr;
    };

    if (const auto* in = dynamic_cast<const Sig3::LinearVelocityMotorVelocityInput*>(target.get())) {
        return setSpeed(in->motor());
    }
    if (const auto* in = dynamic_cast<const Sig3::RotationalVelocityMotorVelocityInput*>(target.get())) {
        return setSpeed(in->motor());
    }
    if (const auto* in = dynamic_cast<const Sig3::TorqueMotorTorqueInput*>(target.get())) {
        return setEffort(in->motor());
    }
    if (const auto* in = dynamic_cast<const Sig3::ForceMotorForceInput*>(target.get())) {
        return setEffort(in->motor());
    }
    if (const auto* in = dynamic_cast<const Sig3::TorsionSpringAngleInput*>(target.get())) {
        return setPosition(in->spring());
    }
    if (const auto* in = dynamic_cast<const Sig3::LinearSpringPositionInput*>(target.get())) {
        return setPosition(in->spring());
    }
    if (const auto* in = dynamic_cast<const Quarn::DriveTrain::Signals::CombustionEngineThrottleInput*>(target.get())) {
        const auto engine = in->combustion_engine();
        auto* unit = power_line && engine
                         ? dynamic_cast<kynDriveTrain::CombustionEngine*>(power_line->getUnit(kyn::Name(engine->getName())))
                         : nullptr;
        if (unit) {
            unit->setThrottle(v);
        }
        return unit != nullptr;
    }
    if (const auto* in = dynamic_cast<const Quarn::DriveTrain::Signals::TorqueMotorInput*>(target.get())) {
        const auto motor = in->motor();
        if (!power_line || !motor) {
            return false;
        }
        const double torque = QuarnToKynMapper::heldEffort(v, *motor);
        bool loaded = false;
        for (const auto& charge : motor->charges()) {
            const auto owner = charge ? charge->getOwner() : nullptr;
            auto* unit = owner ? dynamic_cast<kynPowerLine::RotationalUnit*>(power_line->getUnit(kyn::Name(owner->getName())))
                               : nullptr;
            if (unit && unit->getRotationalDimension()) {
                unit->getRotationalDimension()->addLoad(torque);
                loaded = true;
            }
        }
        return loaded;
    }
    if (const auto* in = dynamic_cast<const Quarn::Physics1D::Signals::RotationalVelocityMotor1DVelocityInput*>(target.get())) {
        const auto motor = in->motor();
        auto* constraint = power_line && motor ? dynamic_cast<kynDriveTrain::VelocityConstraint*>(
                                                     assembly->getConstraint(kyn::Name(motor->getName()), true))
                                               : nullptr;
        if (constraint) {
            constraint->setTargetVelocity(v);
        }
        return constraint != nullptr;
    }
    return true;  // a target of a class this listener does not drive: passed over
}

}  // namespace QuarnKyn
