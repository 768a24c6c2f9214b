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

// Compared in readMateConnector together with a test for no owner, so a connector of this name
// that sits inside another object still counts as an ordinary reference.
constexpr const char* kWorldName = "Physics3D.Charges.World";

// Outputs of nested systems first, then the object's own, in member order.
void findAllOutputs(const Quarn::Core::Object& object, OutputVector& list) {
    std::vector<std::shared_ptr<Quarn::Core::Object>> fields;
    object.extractObjectFieldsTo(fields);
    // First pass: descend into nested systems, with a fresh field list at each level. A scene
    // holding output a and a system that holds output b yields b, a. Objects that are not systems
    // are not entered, so an output held inside one is not collected.
    for (const auto& field : fields) {
        if (std::dynamic_pointer_cast<Quarn::Physics3D::System>(field)) {
            findAllOutputs(*field, list);
        }
    }
    // A second pass over the same fields keeps the nested outputs in front; merging the two loops
    // would change the order in which signals are sent. A null field fails the cast and is passed
    // over. Nothing removes duplicates: an output held in two places is listed, and read, twice.
    for (const auto& field : fields) {
        if (auto output = std::dynamic_pointer_cast<Output>(field)) {
            list.push_back(std::move(output));
        }
    }
}

std::shared_ptr<Quarn::Math::Vec3> toVec3(const kyn::Vec3& v) {
    return Quarn::Math::Vec3::fromXYZ(v.x(), v.y(), v.z());
}

// Both the rigid-body and the mate-connector RPY values go through here, so a change of the Euler
// convention changes both. The vector holds the angles about the fixed x, y and z axes, in that
// order.
std::shared_ptr<Quarn::Math::Vec3> toRPY(const kyn::Quat& q) {
    const kyn::EulerAngles angles(q, kyn::EulerAngles::FIXED_XYZ);
    return Quarn::Math::Vec3::fromXYZ(angles.x(), angles.y(), angles.z());
}

// The result may be null and each caller has to test it. The lookup is repeated at every step, so
// a frame that stays missing is logged again at every step.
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
    // The reference connector decides between absolute and relative reading. It must be present
    // even for an absolute reading, because the world is itself expressed as a connector.
    const auto relative = port.relative_to();
    const kyn::ObserverFrame* reference = nullptr;
    // For the world connector no frame is looked up: reference stays null, and that null is what
    // selects the getters without an argument further down.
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
    // A pointer is used because a failed dynamic_cast on a pointer gives null, while one on a
    // reference would throw std::bad_cast. The tests run from top to bottom and the first class
    // that matches decides which quantity is sent.
    const auto* self = &port;
    if (dynamic_cast<const MC::PositionOutput*>(self)) {
        return ValueOutputSignal::fromPosition3D(
            toVec3(reference ? frame->getPosition(*reference) : frame->getPosition()), output);
    }
    // The rotation is taken as a quaternion, relative or absolute, and turned into angles only
    // afterwards; the difference of two angle triples would not in general describe the relative
    // rotation.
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
    // A mate-connector output of another class ends here and sends nothing, without a log line,
    // even though its frames were found.
    return nullptr;
}

// The first connector of the power line of class T named so.
template <class T>
T* findConnector(const kynPowerLine::PowerLine& line, const std::string& name) {
    // A linear scan in the line's own order. Type and name must both fit, so a connector of the
    // same name but of another class is passed over rather than ending the search. The returned
    // pointer is borrowed from the line; the caller must not delete it.
    for (const auto& connector : line.getConnectors()) {
        auto* typed = dynamic_cast<T*>(connector.get());
        if (typed && typed->getName() == kyn::Name(name)) {
            return typed;
        }
    }
    return nullptr;
}

}  // namespace

// The classes of output read here, found once per output: the order of the tests is the order in
// which an output of two of them is read.
enum class OutputSignalListener::Kind {
    // Marks an output that the first pass of syncOutputSignals skips. A robot output that is none
    // of the classes below carries it too and is still handled in the second pass.
    None,
    HingeAngle,
    HingeAngularVelocity,
    PrismaticPosition,
    PrismaticVelocity,
    BodyPosition,
    BodyRPY,
    BodyVelocity,
    MateConnector,
    RotationalBodyAngle,
    RotationalBodyAngularVelocity,
    Motor1DTorque,
    GearTorque,
    EngineTorque,
    PumpTorque,
    TurbineTorque,
};

namespace {

// The constructor calls this once per output, which saves up to fifteen dynamic casts per output
// at every step. A null port fails each cast and gives None. A new kind needs an enumerator, a
// test here and a case in readOutput; without the test the case is never reached.
OutputSignalListener::Kind kindOf(const Output* port) {
    namespace S3 = Quarn::Physics3D::Signals;
    namespace S1 = Quarn::Physics1D::Signals;
    namespace SD = Quarn::DriveTrain::Signals;
    using Kind = OutputSignalListener::Kind;
    if (dynamic_cast<const S3::HingeAngleOutput*>(port)) {
        return Kind::HingeAngle;
    }
    if (dynamic_cast<const S3::HingeAngularVelocityOutput*>(port)) {
        return Kind::HingeAngularVelocity;
    }
    if (dynamic_cast<const S3::PrismaticPositionOutput*>(port)) {
        return Kind::PrismaticPosition;
    }
    if (dynamic_cast<const S3::PrismaticVelocityOutput*>(port)) {
        return Kind::PrismaticVelocity;
    }
    if (dynamic_cast<const S3::RigidBodyPositionOutput*>(port)) {
        return Kind::BodyPosition;
    }
    if (dynamic_cast<const S3::RigidBodyRPYOutput*>(port)) {
        return Kind::BodyRPY;
    }
    if (dynamic_cast<const S3::RigidBodyVelocityOutput*>(port)) {
        return Kind::BodyVelocity;
    }
    // One kind stands for the whole family of mate-connector outputs. Which quantity is meant is
    // settled later by the casts in readMateConnector.
    if (dynamic_cast<const S3::MateConnector::Output*>(port)) {
        return Kind::MateConnector;
    }
    if (dynamic_cast<const S1::RotationalBodyAngleOutput*>(port)) {
        return Kind::RotationalBodyAngle;
    }
    if (dynamic_cast<const S1::RotationalBodyAngularVelocityOutput*>(port)) {
        return Kind::RotationalBodyAngularVelocity;
    }
    if (dynamic_cast<const S1::RotationalVelocityMotor1DTorqueOutput*>(port)) {
        return Kind::Motor1DTorque;
    }
    if (dynamic_cast<const SD::GearTorqueOutput*>(port)) {
        return Kind::GearTorque;
    }
    if (dynamic_cast<const SD::CombustionEngineTorqueOutput*>(port)) {
        return Kind::EngineTorque;
    }
    if (dynamic_cast<const SD::TorqueConverterPumpTorqueOutput*>(port)) {
        return Kind::PumpTorque;
    }
    if (dynamic_cast<const SD::TorqueConverterTurbineTorqueOutput*>(port)) {
        return Kind::TurbineTorque;
    }
    return Kind::None;
}

// The output as the class its kind names.
template <class T>
const T& portAs(const Output* port) {
    // The cast is unchecked. It holds because kindOf has already proved the class with a
    // dynamic_cast and kinds runs parallel to outputs; a kind paired with another port would be
    // undefined behaviour.
    return static_cast<const T&>(*port);
}

// The value signal of one output of the kind, or null when it is of no kind read here or its
// layer object is missing.
SignalPtr readOutput(const kynSDK::Assembly& assembly, const kynPowerLine::PowerLine* line,
                     OutputSignalListener::Kind kind, const std::shared_ptr<Output>& output) {
    namespace S3 = Quarn::Physics3D::Signals;
    namespace S1 = Quarn::Physics1D::Signals;
    namespace SD = Quarn::DriveTrain::Signals;
    using Kind = OutputSignalListener::Kind;
    // Borrowed for the casts only. The shared pointer itself goes to the value signal, which ties
    // each value to its output.
    const Output* port = output.get();
    // Serves hinges and prismatics alike, since both are read through Constraint1DOF. A port
    // without a model, a name not found and a constraint of another type all end as null, so the
    // cases below need a single test.
    auto joint = [&](const auto& model) -> kyn::Constraint1DOF* {
        return model ? dynamic_cast<kyn::Constraint1DOF*>(assembly.getConstraint(kyn::Name(model->getName()), true))
                     : nullptr;
    };
    auto body = [&](const auto& model) -> kyn::RigidBody* {
        return model ? assembly.getRigidBody(kyn::Name(model->getName()), true) : nullptr;
    };
    // The second parameter carries no value: it exists so that T can be deduced, which is why the
    // callers pass a typed null pointer. Without a power line the result is null, and the outputs
    // read through it send nothing.
    auto unit = [&]<class T>(const auto& model, T*) -> T* {
        return line && model ? dynamic_cast<T*>(line->getUnit(kyn::Name(model->getName()))) : nullptr;
    };
    switch (kind) {
    case Kind::HingeAngle: {
        auto* j = joint(portAs<S3::HingeAngleOutput>(port).hinge());
        return j ? ValueOutputSignal::fromAngle(j->getAngle(), output) : nullptr;
    }
    case Kind::HingeAngularVelocity: {
        auto* j = joint(portAs<S3::HingeAngularVelocityOutput>(port).hinge());
        return j ? ValueOutputSignal::fromAngularVelocity(j->getCurrentSpeed(), output) : nullptr;
    }
    case Kind::PrismaticPosition: {
        auto* j = joint(portAs<S3::PrismaticPositionOutput>(port).prismatic());
        // The same getter as for a hinge, but on a prismatic the coordinate is a displacement, so
        // it is sent as a distance and not as an angle.
        return j ? ValueOutputSignal::fromDistance(j->getAngle(), output) : nullptr;
    }
    case Kind::PrismaticVelocity: {
        auto* j = joint(portAs<S3::PrismaticVelocityOutput>(port).prismatic());
        return j ? ValueOutputSignal::fromVelocity1D(j->getCurrentSpeed(), output) : nullptr;
    }
    case Kind::BodyPosition: {
        auto* b = body(portAs<S3::RigidBodyPositionOutput>(port).rigid_body());
        return b ? ValueOutputSignal::fromPosition3D(toVec3(b->getPosition()), output) : nullptr;
    }
    case Kind::BodyRPY: {
        auto* b = body(portAs<S3::RigidBodyRPYOutput>(port).rigid_body());
        return b ? ValueOutputSignal::fromRPY(toRPY(b->getRotation()), output) : nullptr;
    }
    case Kind::BodyVelocity: {
        auto* b = body(portAs<S3::RigidBodyVelocityOutput>(port).rigid_body());
        return b ? ValueOutputSignal::fromVelocity3D(toVec3(b->getVelocity()), output) : nullptr;
    }
    case Kind::MateConnector:
        return readMateConnector(assembly, output, portAs<S3::MateConnector::Output>(port));
    case Kind::RotationalBodyAngle: {
        // The typed null pointer only chooses RotationalUnit as the class to look for; it is never
        // dereferenced.
        auto* u = unit(portAs<S1::RotationalBodyAngleOutput>(port).body(),
                       static_cast<kynPowerLine::RotationalUnit*>(nullptr));
        return u ? ValueOutputSignal::fromAngle(u->getAngle(), output) : nullptr;
    }
    case Kind::RotationalBodyAngularVelocity: {
        auto* u = unit(portAs<S1::RotationalBodyAngularVelocityOutput>(port).body(),
                       static_cast<kynPowerLine::RotationalUnit*>(nullptr));
        return u ? ValueOutputSignal::fromAngularVelocity(u->getAngularVelocity(), output) : nullptr;
    }
    case Kind::Motor1DTorque: {
        const auto motor = portAs<S1::RotationalVelocityMotor1DTorqueOutput>(port).motor();
        // The motor's constraint is looked up in the assembly and not in the power line, yet the
        // line must exist: without one this output sends nothing.
        auto* c = line && motor ? dynamic_cast<kynDriveTrain::VelocityConstraint*>(
                                      assembly.getConstraint(kyn::Name(motor->getName()), true))
                                : nullptr;
        return c ? ValueOutputSignal::fromTorque1D(c->getCurrentTorque(), output) : nullptr;
    }
    case Kind::GearTorque: {
        const auto gear = portAs<SD::GearTorqueOutput>(port).gear();
        auto* g = line && gear ? findConnector<kynDriveTrain::Gear>(*line, gear->getName()) : nullptr;
        // A gear connector can be found and still have no constraint, so both are tested before
        // the force is read. That force is sent as the gear's torque.
        return g && g->getConstraint() ? ValueOutputSignal::fromTorque1D(g->getConstraint()->getCurrentForce(), output)
                                       : nullptr;
    }
    case Kind::EngineTorque: {
        auto* e = unit(portAs<SD::CombustionEngineTorqueOutput>(port).combustion_engine(),
                       static_cast<kynDriveTrain::CombustionEngine*>(nullptr));
        return e ? ValueOutputSignal::fromTorque1D(e->getOutputTorque(), output) : nullptr;
    }
    case Kind::PumpTorque: {
        const auto converter = portAs<SD::TorqueConverterPumpTorqueOutput>(port).torque_converter();
        auto* c = line && converter ? findConnector<kynDriveTrain::TorqueConverter>(*line, converter->getName())
                                    : nullptr;
        // The sign is turned for the pump side only: a pump torque of 50 is sent as -50, while a
        // turbine torque of 50 is sent as 50.
        return c ? ValueOutputSignal::fromTorque1D(-c->getPumpTorque(), output) : nullptr;
    }
    case Kind::TurbineTorque: {
        const auto converter = portAs<SD::TorqueConverterTurbineTorqueOutput>(port).torque_converter();
        auto* c = line && converter ? findConnector<kynDriveTrain::TorqueConverter>(*line, converter->getName())
                                    : nullptr;
        return c ? ValueOutputSignal::fromTorque1D(c->getTurbineTorque(), output) : nullptr;
    }
    // Listed so that the switch names each enumerator and a compiler can warn when a new kind has
    // no case. The caller skips this kind before getting here.
    case Kind::None:
        break;
    }
    return nullptr;
}

}  // namespace

// POST_STEP makes the simulation call post after a step, when the state to be read is up to date.
// The scene is searched here only, so outputs added to it later are not read.
OutputSignalListener::OutputSignalListener(kynSDK::Assembly* assembly_,
                                           const std::shared_ptr<Quarn::Core::Object>& quarn_scene)
    : kynSDK::StepEventListener(POST_STEP), assembly(assembly_) {
    // Must come before the assembly is dereferenced for the power-line search below. Throwing here
    // leaves no half-made listener behind, as the members already built are destroyed.
    if (!assembly_) {
        throw std::invalid_argument("OutputSignalListener needs an assembly, got none");
    }
    if (!quarn_scene) {
        throw std::invalid_argument("OutputSignalListener needs a scene, got none");
    }
    findAllOutputs(*quarn_scene, outputs);
    // Fills kinds and robots in step with outputs: index i means the same output in all three, and
    // syncOutputSignals relies on it. Anything that reorders or extends one has to do the same to
    // the others.
    for (const auto& output : outputs) {
        kinds.push_back(kindOf(output.get()));
        // A flag of its own instead of another kind, so an output that is both a robot output and
        // one of the kinds above is handled in both passes.
        robots.push_back(std::dynamic_pointer_cast<Quarn::Robotics::Signals::RobotOutput>(output) != nullptr);
    }
    // Looked up once and kept, unlike bodies and constraints, which are found by name at each
    // step. It may be null; readOutput tests for that, so a scene without a power line still sends
    // its other outputs.
    power_line = findQuarnPowerLine(*assembly_);
    setName(kyn::Name("OutputSignalListener"));
}

OutputSignalListener::~OutputSignalListener() = default;

void OutputSignalListener::post(const kyn::TimeStamp&) {
    syncOutputSignals();
}

void OutputSignalListener::syncOutputSignals() {
    // The queue belongs to Signals and not to this listener, so this also drops whatever others
    // have put there. Without it the values of earlier steps would stay in front of the new ones.
    Signals::clearOutputSignals();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (kinds[i] == Kind::None) {
            continue;
        }
        // A null signal means that the layer object was not found or the class is not read;
        // nothing is queued, so the queue can be shorter than outputs and positions in the two do
        // not correspond.
        if (auto signal = readOutput(*assembly, power_line.get(), kinds[i], outputs[i])) {
            Signals::sendOutputSignal(std::move(signal));
        }
    }
    // Runs only after the first pass is complete, so that a robot output sees each plain value of
    // this step wherever it stands in outputs. For outputs robot A, hinge, robot B the queue
    // becomes hinge, A, B: A is built from the hinge value, B from the hinge value and A.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (robots[i]) {
            const auto* robot = static_cast<const Quarn::Robotics::Signals::RobotOutput*>(outputs[i].get());
            // Taken anew for each robot output; a single snapshot before the loop would hide the
            // signals of earlier robots. The name is kept for the whole call, so process works on
            // a list that sending does not alter.
            const OutputSignalVector snapshot = Signals::getOutputSignals();
            if (auto signal = robot->process(outputs[i], snapshot)) {
                Signals::sendOutputSignal(std::move(signal));
            }
        }
    }
}

}  // namespace QuarnKyn
