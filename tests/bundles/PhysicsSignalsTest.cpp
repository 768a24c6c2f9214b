// The signal vocabulary of the Physics bundle: the signal-kind codes, the typed values and their
// create natives, input and output signals with their conversions and readers, as native code
// and models (through the registered wrappers) reach them.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "PhysicsTestSupport.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/AngularVelocity1DValue.h"
#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/InputOutputType.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/Position3DValue.h"
#include "bundles/Physics/Signals/RPYvalue.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "support/Expectations.h"

namespace Quarn::Physics::Signals {
namespace {

using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::initLog;
using Testing::objectFields;
using Testing::PhysicsBundle::make;
using Testing::PhysicsBundle::registeredContext;
using Testing::PhysicsBundle::signalKinds;
using ::testing::ElementsAre;

// Reaches the signal classes by two routes: directly from C++, where pointers may be empty, and
// through callStatic and callDynamic with Any arguments, as a model does. A conversion wraps a
// number or vector in a typed value and puts it in a ValueOutputSignal with its source; a reader
// gets it back if the value's class fits. readers() pairs names with accepted classes for several
// tests. callStatic looks up the key in the shared registered context; an unknown key records a
// failure and yields Undefined, because a fatal assertion cannot be used in a function that
// returns a value.
Any callStatic(const std::string& key, std::vector<Any> arguments) {
    auto native = registeredContext().findStaticMethod(key);
    EXPECT_NE(native, nullptr) << key;
    return native ? native(std::move(arguments)) : Any();
}

std::shared_ptr<Math::Vec3> vec(double x, double y, double z) {
    return Math::Vec3::fromXYZ(x, y, z);
}

// --- signal kinds ----------------------------------------------------------------------------

TEST(PhysicsSignalsTest, AFreshInputOutputTypeHoldsTheSeventeenCodes) {
    const InputOutputType kinds;  // constructed natively, never evaluated
    // The accessors are listed in the order of signalKinds(), because the loop walks both with one
    // index. A kind added or moved in that table has to be added or moved here too.
    const std::int64_t accessors[] = {
        kinds.Position1D(),        kinds.Position3D(),         kinds.RPY(),          kinds.Angle(),
        kinds.Velocity1D(),        kinds.Velocity3D(),         kinds.AngularVelocity1D(),
        kinds.AngularVelocity3D(), kinds.Torque1D(),           kinds.Torque3D(),     kinds.Force1D(),
        kinds.Force3D(),           kinds.Acceleration3D(),     kinds.AngularAcceleration3D(),
        kinds.ControlEvent(),      kinds.Percentage(),         kinds.Composite(),
    };
    for (size_t i = 0; i < signalKinds().size(); ++i) {
        const auto& [name, code] = signalKinds()[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(accessors[i], code);
        // Checks the same code by name, so an accessor and a dynamic member that disagree are
        // noticed. The cast selects the integer form of Any.
        EXPECT_EQ(kinds.getDynamic(name), Any(static_cast<long>(code)));
    }
    EXPECT_TRUE(kinds.getDynamic("rpy").isUndefined());  // names are case-sensitive

    std::vector<std::pair<std::string, Any>> entries;
    kinds.extractEntriesTo(entries);
    ASSERT_EQ(entries.size(), 17u);
    // Entries come out in name order and not by code: the first has code 13 and the last code 6.
    EXPECT_EQ(entries.front(), (std::pair<std::string, Any>{"Acceleration3D", Any(13L)}));
    EXPECT_EQ(entries.back(), (std::pair<std::string, Any>{"Velocity3D", Any(6L)}));
}

TEST(PhysicsSignalsTest, ACodeSetOnOneInstanceChangesThatInstanceOnly) {
    auto kinds = make<InputOutputType>("Physics::Signals::InputOutputType");
    // The codes are ordinary members of an instance, not constants of the class. Setting 40 here
    // must leave the 4 of a newly constructed object alone.
    kinds->setDynamic("Angle", Any(40L));
    EXPECT_EQ(kinds->Angle(), 40);
    EXPECT_EQ(InputOutputType().Angle(), 4);
    // A Real is refused for an Int member even when it is a whole number, and the refused call
    // leaves the earlier 40 in place. The other direction is allowed: an Int is taken where a Real
    // is needed.
    Testing::expectThrowsMessage([&] { kinds->setDynamic("Angle", Any(4.0)); }, "Any does not represent an Int");
    EXPECT_EQ(kinds->Angle(), 40);
}

// --- values ------------------------------------------------------------------------------------

TEST(PhysicsSignalsTest, EveryValueKindIsCreatedByItsWrapper) {
    const std::string oneDimensional[] = {"AngleValue",   "AngularVelocity1DValue", "DistanceValue",
                                          "Force1DValue", "Torque1DValue",          "Velocity1DValue"};
    for (const auto& kind : oneDimensional) {
        SCOPED_TRACE(kind);
        // The arguments test two liberties at once: 2L is an Int for a Real parameter and must
        // arrive as 2.0, and 7.0 is surplus. Too few arguments are an error, extra ones are not.
        Any made = callStatic("Physics::Signals::" + kind + "::create", {Any(2L), Any(7.0)});
        // The six kinds share the base RealValue, through which the generic real reader gets at
        // the number. The last entry of the type list then tells the exact class.
        auto value = std::dynamic_pointer_cast<RealValue>(made.asObject());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getTypeList().back(), "Quarn::Physics::Signals::" + kind);
        EXPECT_EQ(value->getDynamic("value"), Any(2.0));  // the Int as a Real; later arguments ignored
        EXPECT_THAT(entryNames(*value), ElementsAre("value"));
    }
    const std::string threeDimensional[] = {"Acceleration3DValue", "AngularAcceleration3DValue",
                                            "AngularVelocity3DValue", "Force3DValue", "Position3DValue",
                                            "RPYvalue", "Torque3DValue", "Velocity3DValue"};
    auto v = vec(1, 2, 3);
    for (const auto& kind : threeDimensional) {
        SCOPED_TRACE(kind);
        Any made = callStatic("Physics::Signals::" + kind + "::create", {Any::fromObject(v)});
        // These eight kinds share Vec3Value in the same way. As it holds the vector as an object,
        // the vector also shows up among the object fields, which a number does not.
        auto value = std::dynamic_pointer_cast<Vec3Value>(made.asObject());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getTypeList().back(), "Quarn::Physics::Signals::" + kind);
        EXPECT_EQ(value->value(), v);  // the very vector, not a copy
        EXPECT_THAT(objectFields(*value), ElementsAre(v));
    }
}

TEST(PhysicsSignalsTest, ValueWrappersRefuseWhatTheirCreateCannotTake) {
    // A Quat is an Object, so it gets past the conversion from Any and fails only at the check for
    // Math.Vec3. The plain number in the case before it already fails at the conversion.
    auto quat = Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1));
    // Each case holds a label, the call and the exact message. Conversion errors carry just the
    // wanted kind, while errors about the number or class of arguments name the native, with dots
    // where its key has "::".
    const Testing::ErrorCase cases[] = {
        {"a String for a Real", [] { callStatic("Physics::Signals::AngleValue::create", {Any::fromString("1")}); },
         "Any does not represent a Real"},
        {"no argument", [] { callStatic("Physics::Signals::AngleValue::create", {}); },
         "Physics.Signals.AngleValue.create needs 1 argument, got 0"},
        {"a Real for a vector", [] { callStatic("Physics::Signals::Position3DValue::create", {Any(1.0)}); },
         "Any does not represent an Object"},
        {"another class for a vector", [&] { callStatic("Physics::Signals::Position3DValue::create", {quat}); },
         "Physics.Signals.Position3DValue.create: argument value is not a Math.Vec3"},
    };
    Testing::expectRuntimeErrors(cases);
}

TEST(PhysicsSignalsTest, NativeCreateAcceptsAnEmptyVector) {
    // Calling the class directly skips the checks of the wrapper, so an empty vector is accepted
    // and stored. It reads as Undefined by name but still takes a place among the object fields.
    auto value = Position3DValue::create(nullptr);
    EXPECT_EQ(value->value(), nullptr);
    EXPECT_TRUE(value->getDynamic("value").isUndefined());
    EXPECT_THAT(objectFields(*value), ElementsAre(nullptr));
    value->triggerOnInit();  // skips the empty vector

    auto rpy = RPYvalue::create(vec(0, 0, 1));
    EXPECT_EQ(rpy->getTypeList().back(), "Quarn::Physics::Signals::RPYvalue");
    EXPECT_EQ(AngleValue::create(0.25)->getDynamic("value"), Any(0.25));
}

// --- output signals and their readers ----------------------------------------------------------

struct Reader {
    // The name under which callDynamic finds the reader.
    std::string name;
    std::string key;  // the class it accepts, without "Physics::Signals::"
};

// Two generic readers, for real values and for vectors, and fourteen that accept a single kind.
// The key serves twice in the tests: it decides whether a reader should accept a value, and it
// completes the error message when it should not.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"asReal", "RealValue"},
        {"asVec3", "Vec3Value"},
        {"asAngle", "AngleValue"},
        {"asAngularVelocity1D", "AngularVelocity1DValue"},
        {"asDistance", "DistanceValue"},
        {"asForce1D", "Force1DValue"},
        {"asVelocity1D", "Velocity1DValue"},
        {"asTorque1D", "Torque1DValue"},
        {"asAcceleration3D", "Acceleration3DValue"},
        {"asAngularAcceleration3D", "AngularAcceleration3DValue"},
        {"asAngularVelocity3D", "AngularVelocity3DValue"},
        {"asForce3D", "Force3DValue"},
        {"asTorque3D", "Torque3DValue"},
        {"asVelocity3D", "Velocity3DValue"},
        {"asPosition3D", "Position3DValue"},
        {"asRPY", "RPYvalue"},
    };
    return all;
}

// Every `from` conversion, called as a model calls it, read back by every reader as a model
// calls it: exactly the reader of the value's kind and the generic reader of its dimension answer
// (with the number or the very vector), every other reader fails naming the class it asked for.
TEST(PhysicsSignalsTest, EachConversionIsReadBackByItsKindsReadersOnly) {
    struct Conversion {
        std::string from;
        std::string kind;  // the value class it makes
        // Selects the input (a number or the shared vector), the expected answer of isReal, and
        // which of the two generic readers must accept the value.
        bool real;
    };
    // Fourteen conversions read by sixteen readers make 224 calls. Two readers accept each
    // conversion, so 28 calls answer and 196 throw.
    const Conversion conversions[] = {
        {"fromAngle", "AngleValue", true},
        {"fromAngularVelocity", "AngularVelocity1DValue", true},
        {"fromDistance", "DistanceValue", true},
        {"fromForce1D", "Force1DValue", true},
        {"fromVelocity1D", "Velocity1DValue", true},
        {"fromTorque1D", "Torque1DValue", true},
        {"fromAcceleration3D", "Acceleration3DValue", false},
        {"fromAngularAcceleration3D", "AngularAcceleration3DValue", false},
        {"fromAngularVelocity3D", "AngularVelocity3DValue", false},
        {"fromForce3D", "Force3DValue", false},
        {"fromTorque3D", "Torque3DValue", false},
        {"fromVelocity3D", "Velocity3DValue", false},
        {"fromPosition3D", "Position3DValue", false},
        {"fromRPY", "RPYvalue", false},
    };
    // One port and one vector serve all conversions, so the checks below can compare with the very
    // objects that were passed in.
    auto port = make<Output>("Physics::Signals::Output");
    auto v = vec(1, 2, 3);
    for (const auto& conversion : conversions) {
        SCOPED_TRACE(conversion.from);
        const Any input = conversion.real ? Any(2.5) : Any::fromObject(v);
        Any made = callStatic("Physics::Signals::ValueOutputSignal::" + conversion.from, {input, Any::fromObject(port)});
        auto signal = std::dynamic_pointer_cast<ValueOutputSignal>(made.asObject());
        ASSERT_NE(signal, nullptr);
        EXPECT_EQ(signal->source(), port);
        EXPECT_EQ(signal->value()->getTypeList().back(), "Quarn::Physics::Signals::" + conversion.kind);
        EXPECT_EQ(signal->callDynamic("isReal", {}), Any(conversion.real));
        for (const auto& reader : readers()) {
            SCOPED_TRACE(reader.name);
            // For fromForce1D, asForce1D accepts because the kinds are equal and asReal because
            // the value is real; asVec3 and asAngle, like the rest, must throw. A reader of
            // another kind refuses even where both hold a plain number.
            const bool accepts = reader.key == conversion.kind || reader.key == (conversion.real ? "RealValue" : "Vec3Value");
            if (accepts) {
                EXPECT_EQ(signal->callDynamic(reader.name, {}), input);
            } else {
                Testing::expectThrowsMessage([&] { signal->callDynamic(reader.name, {}); },
                                             "Value is not a Physics::Signals::" + reader.key + "!");
            }
        }
    }
}

TEST(PhysicsSignalsTest, ReadersOfPlainValuesAndOfASignalWithoutValue) {
    auto plain = make<RealValue>("Physics::Signals::RealValue");
    plain->setDynamic("value", Any(1.5));
    // create() wraps a finished value of whatever kind, unlike the conversions, which build the
    // value themselves. Here it gives a signal whose value is a bare RealValue with no more
    // specific kind.
    auto real = ValueOutputSignal::create(plain, nullptr);
    EXPECT_TRUE(real->isReal());
    EXPECT_EQ(real->asReal(), 1.5);
    for (const auto& reader : readers()) {
        // Picks the six readers of specific one-dimensional kinds: four keys end in 1DValue, and
        // AngleValue and DistanceValue are named because they do not. A bare RealValue satisfies
        // none of them; a specific kind passes as the generic one, but not the reverse.
        if (reader.key.ends_with("1DValue") || reader.key == "AngleValue" || reader.key == "DistanceValue") {
            SCOPED_TRACE(reader.name);
            Testing::expectThrowsMessage([&] { real->callDynamic(reader.name, {}); },
                                         "Value is not a Physics::Signals::" + reader.key + "!");
        }
    }

    auto v = vec(0, 1, 0);
    auto rpy = ValueOutputSignal::fromRPY(v, nullptr);
    EXPECT_EQ(rpy->asRPY(), v);
    v->setDynamic("x", Any(4.0));  // the signal shows later changes of the vector
    EXPECT_EQ(rpy->asVec3()->x(), 4.0);
    // An RPY value is a vector but not a position, so the vector is readable through asVec3 and
    // asRPY, not through the reader of another three-dimensional kind.
    Testing::expectThrowsMessage([&] { rpy->asPosition3D(); }, "Value is not a Physics::Signals::Position3DValue!");

    // With no value at all isReal answers false instead of throwing, whereas all sixteen readers
    // throw. Their message is the one for a wrong kind, so it does not tell a caller which of the
    // two happened.
    auto empty = make<ValueOutputSignal>("Physics::Signals::ValueOutputSignal");
    EXPECT_FALSE(empty->isReal());
    for (const auto& reader : readers()) {
        SCOPED_TRACE(reader.name);
        Testing::expectThrowsMessage([&] { empty->callDynamic(reader.name, {}); },
                                     "Value is not a Physics::Signals::" + reader.key + "!");
    }
    EXPECT_EQ(empty->getDynamic("value").isUndefined(), true);
    EXPECT_THAT(objectFields(*empty), ElementsAre(nullptr, nullptr));  // source, value

    // A vector kind made from an empty vector reads back empty, which a model sees as Undefined.
    auto hollow = ValueOutputSignal::fromVelocity3D(nullptr, nullptr);
    EXPECT_EQ(hollow->asVelocity3D(), nullptr);
    EXPECT_TRUE(hollow->callDynamic("asVelocity3D", {}).isUndefined());
}

// --- input signals -----------------------------------------------------------------------------

TEST(PhysicsSignalsTest, InputSignalsCarryTheirValueAndTarget) {
    auto port = make<Input>("Physics::Signals::Input");
    // The Int 3 is converted to the Real 3.0 by the wrapper, and the port is handed on as the same
    // object.
    auto real = std::dynamic_pointer_cast<RealInputSignal>(
        callStatic("Physics::Signals::RealInputSignal::create", {Any(3L), Any::fromObject(port)}).asObject());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->value(), 3.0);
    EXPECT_EQ(real->target(), port);
    EXPECT_THAT(entryNames(*real), ElementsAre("target", "value"));

    auto flag = BoolInputSignal::create(true, nullptr);  // native code may pass an empty target
    EXPECT_TRUE(flag->value());
    EXPECT_EQ(flag->target(), nullptr);
    // The target is the sole object field and stays listed while empty; the Bool is an entry but
    // not an object field.
    EXPECT_THAT(objectFields(*flag), ElementsAre(nullptr));
    EXPECT_THAT(entryNames(*port), ElementsAre("reference_id", "type"));
}

TEST(PhysicsSignalsTest, SignalWrappersCheckTheirArgumentsInOrder) {
    // An Input and an Output are both signal ports, but neither is accepted in place of the other.
    // The cases below swap them to reach the class checks.
    auto input = Any::fromObject(make<Input>("Physics::Signals::Input"));
    auto output = Any::fromObject(make<Output>("Physics::Signals::Output"));
    const std::string real = "Physics::Signals::RealInputSignal::create";
    const std::string flag = "Physics::Signals::BoolInputSignal::create";
    const std::string value = "Physics::Signals::ValueOutputSignal::create";
    // Arguments are converted from left to right and the first failure ends the call: with "x" and
    // a wrong port, just the String is reported. An Undefined target is refused here, although
    // native code may pass an empty one. The count is checked as well, so one argument out of two
    // gives a message of its own.
    const Testing::ErrorCase cases[] = {
        {"Int for a Bool", [&] { callStatic(flag, {Any(1L), input}); }, "Any does not represent a Bool"},
        {"Undefined target", [&] { callStatic(real, {Any(1.0), Any()}); }, "Any does not represent an Object"},
        {"target of another class", [&] { callStatic(real, {Any(1.0), output}); },
         "Physics.Signals.RealInputSignal.create: argument target is not a Physics.Signals.Input"},
        {"both wrong: the first is reported", [&] { callStatic(real, {Any::fromString("x"), output}); },
         "Any does not represent a Real"},
        {"one argument", [&] { callStatic(real, {Any(1.0)}); },
         "Physics.Signals.RealInputSignal.create needs 2 arguments, got 1"},
        {"value of another class", [&] { callStatic(value, {input, output}); },
         "Physics.Signals.ValueOutputSignal.create: argument value is not a Physics.Signals.Value"},
        {"source of another class", [&] { callStatic("Physics::Signals::ValueOutputSignal::fromAngle", {Any(1.0), input}); },
         "Physics.Signals.ValueOutputSignal.fromAngle: argument source is not a Physics.Signals.Output"},
    };
    Testing::expectRuntimeErrors(cases);
}

TEST(PhysicsSignalsTest, SignalsInitialiseTheirValueThenTheirPortButCreateInitialisesNothing) {
    // Cleared first because the log is shared with other tests, and the next check expects it to
    // be empty after the signals are created.
    initLog().clear();
    auto port = Testing::logged<Output>("port");
    auto signal = ValueOutputSignal::create(Testing::logged<AngleValue>("value"), port);
    auto input = RealInputSignal::create(1.0, Testing::logged<Input>("input"));
    EXPECT_TRUE(initLog().empty());
    // A signal made by create() has no name and no owner, and nothing in it has been initialised;
    // that happens when triggerOnInit() is called on it.
    EXPECT_EQ(signal->getName(), "");
    EXPECT_EQ(signal->getOwner(), nullptr);
    signal->triggerOnInit();
    input->triggerOnInit();
    // The signals themselves are not logged objects, so only what they hold appears. The first
    // trigger adds the value and then the port; the second adds just the target, because the value
    // of a RealInputSignal is a number.
    EXPECT_THAT(initLog(), ElementsAre("value", "port", "input"));
}

}  // namespace
}  // namespace Quarn::Physics::Signals
