// The output signal listener: simulation state to the output queue.
#include "quarnkyn/OutputSignalListener.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "bundles/DriveTrain/CombustionEngine.h"
#include "bundles/DriveTrain/EmpiricalTorqueConverter.h"
#include "bundles/DriveTrain/Gear.h"
#include "bundles/DriveTrain/Signals/CombustionEngineTorqueOutput.h"
#include "bundles/DriveTrain/Signals/GearTorqueOutput.h"
#include "bundles/DriveTrain/Signals/TorqueConverterPumpTorqueOutput.h"
#include "bundles/DriveTrain/Signals/TorqueConverterTurbineTorqueOutput.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Physics1D/Bodies/RotationalBody.h"
#include "bundles/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics1D/Signals/RotationalBodyAngleOutput.h"
#include "bundles/Physics1D/Signals/RotationalBodyAngularVelocityOutput.h"
#include "bundles/Physics1D/Signals/RotationalVelocityMotor1DTorqueOutput.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"
#include "bundles/Physics3D/Signals/HingeAngleOutput.h"
#include "bundles/Physics3D/Signals/HingeAngularVelocityOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/Acceleration3DOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/AngularAcceleration3DOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/AngularVelocity3DOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/Output.h"
#include "bundles/Physics3D/Signals/MateConnector/PositionOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/RPYOutput.h"
#include "bundles/Physics3D/Signals/MateConnector/Velocity3DOutput.h"
#include "bundles/Physics3D/Signals/PrismaticPositionOutput.h"
#include "bundles/Physics3D/Signals/PrismaticVelocityOutput.h"
#include "bundles/Physics3D/Signals/RigidBodyPositionOutput.h"
#include "bundles/Physics3D/Signals/RigidBodyRPYOutput.h"
#include "bundles/Physics3D/Signals/RigidBodyVelocityOutput.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "quarn/core/Object.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/Signals.h"

namespace QuarnKyn {

namespace {

using Quarn::Physics::Signals::Output;
using Quarn::Physics::Signals::ValueOutputSignal;
using SignalPtr = std::shared_ptr<ValueOutputSignal>;

constexpr const char* kWorldName = "Physics3D.Charges.World";

// Outputs of nested systems first, then the object's own, in member order.
void findAllOutputs(const Quarn::Core::Object& object, OutputVector& list) {
    std::vector<std::shared_ptr<Quarn::Core::Object>> fields;
    object.extractObjectFieldsTo(fields);
    for (const auto& field : fields) {
        if (std::dynamic_pointer_cast<Quarn::Physics3D::System>(field)) {
            findAllOutputs(*field, list);
        }
    }
    for (const auto& field : fields) {
        if (auto output = std::dynamic_pointer_cast<Output>(field)) {
            list.push_back(std::move(output));
        }
    }
}

std::shared_ptr<Quarn::Math::Vec3> toVec3(const kyn::Vec3& v) {
    return Quarn::Math::Vec3::fromXYZ(v.x(), v.y(), v.z());
}

std::shared_ptr<Quarn::Math::Vec3> toRPY(const kyn::Quat& q) {
    const kyn::EulerAngles angles(q, kyn::EulerAngles::FIXED_XYZ);
    return Quarn::Math::Vec3::fromXYZ(angles.x(), angles.y(), angles.z());
}

kyn::ObserverFrame* findObserverFrame(const kynSDK::Assembly& assembly, const std::string& name) {
    auto* frame = assembly.getObserverFrame(kyn::Name(name), true);
    if (!frame) {
        spdlog::error("Could not find observer frame with name {}", name);
    }
    return frame;
}

template <class Connector>
std::string nameOf(const std::shared_ptr<Connector>& object) {
    return object ? object->getName() : std::string();
}

// The value signal of a mate-connector output, or null: the source connector's frame read
// absolutely against the world connector, else relative to the reference connector's frame.
SignalPtr readMateConnector(const kynSDK::Assembly& assembly, const std::shared_ptr<Output>& output,
                            const Quarn::Physics3D::Signals::MateConnector::Output& port) {
    namespace MC = Quarn::Physics3D::Signals::MateConnector;
    const auto source = port.source();
    if (!source) {
        spdlog::error("Output {} has no source connector", port.getName());
        return nullptr;
    }
    auto* frame = findObserverFrame(assembly, source->getName());
    if (!frame) {
        return nullptr;
    }
    const auto relative = port.relative_to();
    const kyn::ObserverFrame* reference = nullptr;
    const bool world = relative && relative->getName() == kWorldName && !relative->getOwner();
    if (!world) {
        if (!relative) {
            spdlog::error("Output {} has no reference connector", port.getName());
            return nullptr;
        }
        reference = findObserverFrame(assembly, relative->getName());
        if (!reference) {
            return nullptr;  // measuring against a frame that is not there would send a wrong value
        }
    }
    const auto* self = &port;
    if (dynamic_cast<const MC::PositionOutput*>(self)) {
        return ValueOutputSignal::fromPosition3D(
            toVec3(reference ? frame->getPosition(*reference) : frame->getPosition()), output);
    }
    if (dynamic_cast<const MC::RPYOutput*>(self)) {
        return ValueOutputSignal::fromRPY(toRPY(reference ? frame->getRotation(*reference) : frame->getRotation()),
                                          output);
    }
    if (dynamic_cast<const MC::Velocity3DOutput*>(self)) {
        return ValueOutputSignal::fromVelocity3D(
            toVec3(reference ? frame->getVelocity(*reference) : frame->getVelocity()), output);
    }
    if (dynamic_cast<const MC::AngularVelocity3DOutput*>(self)) {
        return ValueOutputSignal::fromAngularVelocity3D(
            toVec3(reference ? frame->getAngularVelocity(*reference) : frame->getAngularVelocity()), output);
    }
    if (dynamic_cast<const MC::AngularAcceleration3DOutput*>(self)) {
        return ValueOutputSignal::fromAngularAcceleration3D(
            toVec3(reference ? frame->getAngularAcceleration(*reference) : frame->getAngularAcceleration()), output);
    }
    if (dynamic_cast<const MC::Acceleration3DOutput*>(self)) {
        return ValueOutputSignal::fromAcceleration3D(
            toVec3(reference ? frame->getAcceleration(*reference) : frame->getAcceleration()), output);
    }
    return nullptr;
}

// The first connector of the power line of class T named so.
template <class T>
T* findConnector(const kynPowerLine::PowerLine& line, const std::string& name) {
    for (const auto& connector : line.getConnectors()) {
        auto* typed = dynamic_cast<T*>(connector.get());
        if (typed && typed->getName() == kyn::Name(name)) {
            return typed;
        }
    }
    return nullptr;
}

// The value signal of one output, or null when it is of no kind read here or its layer object
// is missing.
SignalPtr readOutput(const kynSDK::Assembly& assembly, const kynPowerLine::PowerLine* line,
                     const std::shared_ptr<Output>& output) {
    namespace S3 = Quarn::Physics3D::Signals;
    namespace S1 = Quarn::Physics1D::Signals;
    namespace SD = Quarn::DriveTrain::Signals;
    const Output* port = output.get();
    auto joint = [&](const auto& model) -> kyn::Constraint1DOF* {
        return model ? dynamic_cast<kyn::Constraint1DOF*>(assembly.getConstraint(kyn::Name(model->getName()), true))
                     : nullptr;
    };
    auto body = [&](const auto& model) -> kyn::RigidBody* {
        return model ? assembly.getRigidBody(kyn::Name(model->getName()), true) : nullptr;
    };
    auto unit = [&]<class T>(const auto& model, T*) -> T* {
        return line && model ? dynamic_cast<T*>(line->getUnit(kyn::Name(model->getName()))) : nullptr;
    };

    if (const auto* o = dynamic_cast<const S3::HingeAngleOutput*>(port)) {
        auto* j = joint(o->hinge());
        return j ? ValueOutputSignal::fromAngle(j->getAngle(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::HingeAngularVelocityOutput*>(port)) {
        auto* j = joint(o->hinge());
        return j ? ValueOutputSignal::fromAngularVelocity(j->getCurrentSpeed(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::PrismaticPositionOutput*>(port)) {
        auto* j = joint(o->prismatic());
        return j ? ValueOutputSignal::fromDistance(j->getAngle(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::PrismaticVelocityOutput*>(port)) {
        auto* j = joint(o->prismatic());
        return j ? ValueOutputSignal::fromVelocity1D(j->getCurrentSpeed(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::RigidBodyPositionOutput*>(port)) {
        auto* b = body(o->rigid_body());
        return b ? ValueOutputSignal::fromPosition3D(toVec3(b->getPosition()), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::RigidBodyRPYOutput*>(port)) {
        auto* b = body(o->rigid_body());
        return b ? ValueOutputSignal::fromRPY(toRPY(b->getRotation()), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::RigidBodyVelocityOutput*>(port)) {
        auto* b = body(o->rigid_body());
        return b ? ValueOutputSignal::fromVelocity3D(toVec3(b->getVelocity()), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S3::MateConnector::Output*>(port)) {
        return readMateConnector(assembly, output, *o);
    }
    if (const auto* o = dynamic_cast<const S1::RotationalBodyAngleOutput*>(port)) {
        auto* u = unit(o->body(), static_cast<kynPowerLine::RotationalUnit*>(nullptr));
        return u ? ValueOutputSignal::fromAngle(u->getAngle(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S1::RotationalBodyAngularVelocityOutput*>(port)) {
        auto* u = unit(o->body(), static_cast<kynPowerLine::RotationalUnit*>(nullptr));
        return u ? ValueOutputSignal::fromAngularVelocity(u->getAngularVelocity(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const S1::RotationalVelocityMotor1DTorqueOutput*>(port)) {
        const auto motor = o->motor();
        auto* c = line && motor ? dynamic_cast<kynDriveTrain::VelocityConstraint*>(
                                      assembly.getConstraint(kyn::Name(motor->getName()), true))
                                : nullptr;
        return c ? ValueOutputSignal::fromTorque1D(c->getCurrentTorque(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const SD::GearTorqueOutput*>(port)) {
        const auto gear = o->gear();
        auto* g = line && gear ? findConnector<kynDriveTrain::Gear>(*line, gear->getName()) : nullptr;
        return g && g->getConstraint() ? ValueOutputSignal::fromTorque1D(g->getConstraint()->getCurrentForce(), output)
                                       : nullptr;
    }
    if (const auto* o = dynamic_cast<const SD::CombustionEngineTorqueOutput*>(port)) {
        auto* e = unit(o->combustion_engine(), static_cast<kynDriveTrain::CombustionEngine*>(nullptr));
        return e ? ValueOutputSignal::fromTorque1D(e->getOutputTorque(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const SD::TorqueConverterPumpTorqueOutput*>(port)) {
        const auto converter = o->torque_converter();
        auto* c = line && converter ? findConnector<kynDriveTrain::TorqueConverter>(*line, converter->getName())
                                    : nullptr;
        return c ? ValueOutputSignal::fromTorque1D(-c->getPumpTorque(), output) : nullptr;
    }
    if (const auto* o = dynamic_cast<const SD::TorqueConverterTurbineTorqueOutput*>(port)) {
        const auto converter = o->torque_converter();
        auto* c = line && converter ? findConnector<kynDriveTrain::TorqueConverter>(*line, converter->getName())
                                    : nullptr;
        return c ? ValueOutputSignal::fromTorque1D(c->getTurbineTorque(), output) : nullptr;
    }
    return nullptr;
}

}  // namespace

OutputSignalListener::OutputSignalListener(kynSDK::Assembly* assembly_,
                                           const std::shared_ptr<Quarn::Core::Object>& quarn_scene)
    : kynSDK::StepEventListener(POST_STEP), assembly(assembly_) {
    if (!assembly_) {
        throw std::invalid_argument("OutputSignalListener needs an assembly, got none");
    }
    if (!quarn_scene) {
        throw std::invalid_argument("OutputSignalListener needs a scene, got none");
    }
    findAllOutputs(*quarn_scene, outputs);
    power_line = findQuarnPowerLine(*assembly_);
    setName(kyn::Name("OutputSignalListener"));
}

OutputSignalListener::~OutputSignalListener() = default;

void OutputSignalListener::post(const kyn::TimeStamp&) {
    syncOutputSignals();
}

void OutputSignalListener::syncOutputSignals() {
    Signals::clearOutputSignals();
    for (const auto& output : outputs) {
        if (!output) {
            continue;
        }
        if (auto signal = readOutput(*assembly, power_line.get(), output)) {
            Signals::sendOutputSignal(std::move(signal));
        }
    }
    for (const auto& output : outputs) {
        if (const auto robot = std::dynamic_pointer_cast<Quarn::Robotics::Signals::RobotOutput>(output)) {
            const OutputSignalVector snapshot = Signals::getOutputSignals();
            if (auto signal = robot->process(output, snapshot)) {
                Signals::sendOutputSignal(std::move(signal));
            }
        }
    }
}

}  // namespace QuarnKyn
