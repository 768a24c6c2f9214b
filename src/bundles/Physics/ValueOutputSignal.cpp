/*
 * Pairs a typed physical value with the output it belongs to, and reads it back as a number or a
 * vector. The from functions wrap their argument in a value object of one kind and pass it to
 * create, which stores it beside the source. The as functions go the other way: valueAs checks the
 * dynamic type of the stored object and throws std::runtime_error when it does not fit. A signal
 * therefore has to be read as the kind it was made with, or as a base such as RealValue or
 * Vec3Value.
 */
#include "bundles/Physics/Signals/ValueOutputSignal.h"

#include <stdexcept>
#include <string>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/Acceleration3DValue.h"
#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/AngularAcceleration3DValue.h"
#include "bundles/Physics/Signals/AngularVelocity1DValue.h"
#include "bundles/Physics/Signals/AngularVelocity3DValue.h"
#include "bundles/Physics/Signals/DistanceValue.h"
#include "bundles/Physics/Signals/Force1DValue.h"
#include "bundles/Physics/Signals/Force3DValue.h"
#include "bundles/Physics/Signals/Position3DValue.h"
#include "bundles/Physics/Signals/RPYvalue.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/Torque1DValue.h"
#include "bundles/Physics/Signals/Torque3DValue.h"
#include "bundles/Physics/Signals/Vec3Value.h"
#include "bundles/Physics/Signals/Velocity1DValue.h"
#include "bundles/Physics/Signals/Velocity3DValue.h"
#include "bundles/Physics/Signals/Output.h"

namespace Quarn::Physics::Signals {

namespace {

// The value as the kind asked for (the class itself or one derived from it); fails with the key
// of the kind asked for, never that of the value present.
template <typename Kind>
const Kind& valueAs(const std::shared_ptr<Value>& value, const char* className) {
    // A dynamic_cast of a null pointer gives null, so a signal without a value ends in the same
    // exception as one of the wrong kind.
    const auto* kind = dynamic_cast<const Kind*>(value.get());
    if (kind == nullptr) {
        // Asked for "AngleValue" the text is "Value is not a Physics::Signals::AngleValue!". The
        // name is passed by hand beside the template argument, so the two have to be kept in step
        // at each call.
        throw std::runtime_error(std::string("Value is not a Physics::Signals::") + className + "!");
    }
    // The reference leads into the object that the caller's pointer owns; the as functions read
    // value() from it in the same expression, before that pointer can change.
    return *kind;
}

}  // namespace

// Made with its own control block, as signals that native code hands around are; no name, owner
// or initialisation.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::create(std::shared_ptr<Value> value,
                                                             std::shared_ptr<Output> source) {
    std::shared_ptr<ValueOutputSignal> signal(new ValueOutputSignal());
    // Neither pointer is checked. With an empty value the signal can still be made, but isReal is
    // then false and each as function throws.
    signal->value_ = std::move(value);
    signal->source_ = std::move(source);
    return signal;
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromAngle(double value, std::shared_ptr<Output> source) {
    return create(AngleValue::create(value), std::move(source));
}

// Its reader is asAngularVelocity1D: the stored kind carries the 1D that this name leaves out.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromAngularVelocity(double value, std::shared_ptr<Output> source) {
    return create(AngularVelocity1DValue::create(value), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromDistance(double value, std::shared_ptr<Output> source) {
    return create(DistanceValue::create(value), std::move(source));
}

// A force of 12.5 is held by a Force1DValue, so asForce1D reads it back, and so does asReal,
// because makeKind sets the number in the RealValue part.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromForce1D(double value, std::shared_ptr<Output> source) {
    return create(Force1DValue::create(value), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromVelocity1D(double value, std::shared_ptr<Output> source) {
    return create(Velocity1DValue::create(value), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromTorque1D(double value, std::shared_ptr<Output> source) {
    return create(Torque1DValue::create(value), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromAcceleration3D(std::shared_ptr<Math::Vec3> value,
                                                                         std::shared_ptr<Output> source) {
    return create(Acceleration3DValue::create(std::move(value)), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromAngularAcceleration3D(std::shared_ptr<Math::Vec3> value,
                                                                                std::shared_ptr<Output> source) {
    return create(AngularAcceleration3DValue::create(std::move(value)), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromAngularVelocity3D(std::shared_ptr<Math::Vec3> value,
                                                                            std::shared_ptr<Output> source) {
    return create(AngularVelocity3DValue::create(std::move(value)), std::move(source));
}

// The signal holds the caller's vector itself, so a later change to that vector also changes the
// value of the signal.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromForce3D(std::shared_ptr<Math::Vec3> value,
                                                                  std::shared_ptr<Output> source) {
    return create(Force3DValue::create(std::move(value)), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromTorque3D(std::shared_ptr<Math::Vec3> value,
                                                                   std::shared_ptr<Output> source) {
    return create(Torque3DValue::create(std::move(value)), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromVelocity3D(std::shared_ptr<Math::Vec3> value,
                                                                     std::shared_ptr<Output> source) {
    return create(Velocity3DValue::create(std::move(value)), std::move(source));
}

std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromPosition3D(std::shared_ptr<Math::Vec3> value,
                                                                     std::shared_ptr<Output> source) {
    return create(Position3DValue::create(std::move(value)), std::move(source));
}

// The kind alone sets this apart from a position or a force around the same Vec3; the vector
// carries no mark of its own.
std::shared_ptr<ValueOutputSignal> ValueOutputSignal::fromRPY(std::shared_ptr<Math::Vec3> value,
                                                              std::shared_ptr<Output> source) {
    return create(RPYvalue::create(std::move(value)), std::move(source));
}

// Does not throw, so it can be asked before asReal. False does not promise that asVec3 will work,
// since a signal without a value gives false too.
bool ValueOutputSignal::isReal() const {
    return dynamic_cast<const RealValue*>(value_.get()) != nullptr;
}

// Takes any kind derived from RealValue, for callers that need the number but not what it
// measures.
double ValueOutputSignal::asReal() const {
    return valueAs<RealValue>(value_, "RealValue").value();
}

// The counterpart of asReal for kinds derived from Vec3Value.
std::shared_ptr<Math::Vec3> ValueOutputSignal::asVec3() const {
    return valueAs<Vec3Value>(value_, "Vec3Value").value();
}

// Stricter than asReal: a number stored as another kind is refused, even though it is a double as
// well.
double ValueOutputSignal::asAngle() const {
    return valueAs<AngleValue>(value_, "AngleValue").value();
}

double ValueOutputSignal::asAngularVelocity1D() const {
    return valueAs<AngularVelocity1DValue>(value_, "AngularVelocity1DValue").value();
}

double ValueOutputSignal::asDistance() const {
    return valueAs<DistanceValue>(value_, "DistanceValue").value();
}

double ValueOutputSignal::asForce1D() const {
    return valueAs<Force1DValue>(value_, "Force1DValue").value();
}

double ValueOutputSignal::asVelocity1D() const {
    return valueAs<Velocity1DValue>(value_, "Velocity1DValue").value();
}

double ValueOutputSignal::asTorque1D() const {
    return valueAs<Torque1DValue>(value_, "Torque1DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asAcceleration3D() const {
    return valueAs<Acceleration3DValue>(value_, "Acceleration3DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asAngularAcceleration3D() const {
    return valueAs<AngularAcceleration3DValue>(value_, "AngularAcceleration3DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asAngularVelocity3D() const {
    return valueAs<AngularVelocity3DValue>(value_, "AngularVelocity3DValue").value();
}

// Only the kind is checked, not the content: a force made from an empty vector passes valueAs, so
// callers should be ready for an empty pointer.
std::shared_ptr<Math::Vec3> ValueOutputSignal::asForce3D() const {
    return valueAs<Force3DValue>(value_, "Force3DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asTorque3D() const {
    return valueAs<Torque3DValue>(value_, "Torque3DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asVelocity3D() const {
    return valueAs<Velocity3DValue>(value_, "Velocity3DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asPosition3D() const {
    return valueAs<Position3DValue>(value_, "Position3DValue").value();
}

std::shared_ptr<Math::Vec3> ValueOutputSignal::asRPY() const {
    return valueAs<RPYvalue>(value_, "RPYvalue").value();
}

}  // namespace Quarn::Physics::Signals
