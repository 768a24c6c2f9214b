// The natives of the robot signals: a robot input spreading one signal over the robot's inputs,
// a robot output gathering the readings of its outputs, the creators of both signal kinds and of
// sensor values, as native code and models (through the registered wrappers) reach them. Ports
// are evaluated from model text, so they carry the names the evaluator gives them (dotted paths
// from the root).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "RoboticsTestSupport.h"
#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/DistanceValue.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/Torque1DValue.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Robotics/Robots/Robot.h"
#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotInputSignal.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "bundles/Robotics/Signals/SensorValues.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Robotics::Signals {
namespace {

using Core::Any;
using Core::Object;
using Physics::Signals::BoolInputSignal;
using Physics::Signals::Input;
using Physics::Signals::InputSignal;
using Physics::Signals::Output;
using Physics::Signals::OutputSignal;
using Physics::Signals::RealInputSignal;
using Physics::Signals::RealValue;
using Physics::Signals::Value;
using Physics::Signals::ValueOutputSignal;
using Testing::LogCapture;
using Testing::LoggedLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// In this file RobotInput reports withheld signals as warnings, while RobotOutput reports skipped
// or unsupported readings as errors.
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;

// One evaluated model, its ports named by the evaluator.
class Evaluated : public Testing::RoboticsBundle::RoboticsLoad {
public:
    // The returned root is not needed here, because the tests fetch the members by name through
    // get. The object has to stay alive while a test uses its evaluator.
    explicit Evaluated(const std::string& text) { load(text); }
};

// --- robot input ---------------------------------------------------------------------------

// Targets A (a torque), E (a control event) and B (an angle); Z has type 0.
const std::string kInputModel =
    "Arm is Robotics.Robots.Robot:\n"
    "    A is Physics.Signals.Input:\n"
    "        type: 9\n"
    "    E is Physics.Signals.Input:\n"
    "        type: 15\n"
    "    B is Physics.Signals.Input:\n"
    "        type: 4\n"
    "    Z is Physics.Signals.Input\n"
    "    input is Robotics.Signals.RobotInput:\n"
    "        targets: [A, E, B]\n"
    "    plain is Robotics.Signals.RobotInput:\n"
    "        targets: [Z]\n"
    "    none is Robotics.Signals.RobotInput\n";

// What a list of input signals says: "<value> -> <target>" per signal.
std::vector<std::string> described(const std::vector<std::shared_ptr<InputSignal>>& signals) {
    // Turns signals into text so that value, target and order can be compared in one step. The
    // texts follow fmt, which writes the real 2.0 as "2" and a bool as "true" or "false".
    std::vector<std::string> texts;
    for (const auto& signal : signals) {
        const std::string target = signal->target() ? signal->target()->getName() : "null";
        if (auto real = std::dynamic_pointer_cast<RealInputSignal>(signal)) {
            texts.push_back(fmt::format("{} -> {}", real->value(), target));
        } else if (auto flag = std::dynamic_pointer_cast<BoolInputSignal>(signal)) {
            texts.push_back(fmt::format("{} -> {}", flag->value(), target));
        } else {
            // A signal of another class becomes "?" rather than being dropped, so it shows up in a
            // failed comparison instead of shortening the list.
            texts.push_back("? -> " + target);
        }
    }
    return texts;
}

TEST(RoboticsSignalsTest, ProcessSpreadsValuesAndControlEventsOverTheTargets) {
    Evaluated model(kInputModel);
    auto input = model.get<RobotInput>("input");
    struct Case {
        std::string name;
        std::vector<double> values;
        std::vector<bool> events;
        std::vector<std::string> result;
        std::vector<LoggedLine> log;
    };
    // Values and control events are dealt out separately, each in the order of its own targets.
    // With the targets A, E, B the values 1.5 and -0.25 go to A and B, passing over E, and the
    // event goes to E. The results list the values first, then the events. A count that does not
    // match withholds its own half and leaves the other one alone.
    const std::vector<Case> cases = {
        {"both halves", {1.5, -0.25}, {true}, {"1.5 -> Arm.A", "-0.25 -> Arm.B", "true -> Arm.E"}, {}},
        {"too few values",
         {1.5},
         {true},
         {"true -> Arm.E"},
         {{kWarn, "RobotInputSignal contained 1 values, but targets had 2 value targets - will not propagate value "
                  "signals!"}}},
        {"no control events",
         {1.5, -0.25},
         {},
         {"1.5 -> Arm.A", "-0.25 -> Arm.B"},
         {{kWarn, "RobotInputSignal contained 0 control events, but targets had 1 control events targets - will not "
                  "propagate control event signals!"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The signal is made without a target, which process does not mind: it works with the
        // targets of the input it is called on.
        auto signals = input->process(RobotInputSignal::create(c.values, c.events, nullptr));
        EXPECT_EQ(described(signals), c.result);
        EXPECT_EQ(log.lines(), c.log);
        for (const auto& signal : signals) {
            EXPECT_EQ(signal->getOwner(), nullptr);  // new objects, not initialised, not placed
            EXPECT_TRUE(signal->getName().empty());
        }
    }
    LogCapture log;
    // No targets and no values is a match of 0 with 0, so this gives an empty result without a
    // warning. The log check at the end of the test covers this call and those after it.
    EXPECT_THAT(model.get<RobotInput>("none")->process(RobotInputSignal::create({}, {}, nullptr)), IsEmpty());
    EXPECT_THAT(described(model.get<RobotInput>("plain")->process(RobotInputSignal::create({2}, {}, nullptr))),
                ElementsAre("2 -> Arm.Z"));  // type 0 is a value target
    // A missing signal and a signal of another class both give an empty list without a log line,
    // unlike a robot input signal with the wrong number of entries.
    EXPECT_THAT(input->process(nullptr), IsEmpty());
    EXPECT_THAT(input->process(RealInputSignal::create(1, model.get<Input>("A"))), IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

// A missing target makes every position doubtful: nothing goes out. A missing value drops the
// values half; the control events still go out.
TEST(RoboticsSignalsTest, ProcessSkipsSignalsWithEmptyEntries) {
    Evaluated model(kInputModel);
    auto input = model.get<RobotInput>("input");
    {
        LogCapture log;
        auto gap = model.get<RobotInput>("plain");
        // The plain Object is no Input, so the list stores an empty entry in its place and becomes
        // A followed by a gap. Two values are sent for two entries, which means that the number of
        // values alone does not let the signal through.
        gap->setDynamic("targets", Any::fromArray({Any::fromObject(model.get<Input>("A")),
                                                    Any::fromObject(std::make_shared<Object>())}));
        EXPECT_THAT(gap->process(RobotInputSignal::create({1, 2}, {}, nullptr)), IsEmpty());
        EXPECT_THAT(log.lines(), ElementsAre(LoggedLine{
                                     kWarn, "RobotInput Arm.plain has an empty target - will not propagate signals!"}));
    }
    LogCapture log;
    auto value = std::make_shared<RealValue>();
    // Two values for the two value targets A and B: the count matches, so it is the empty second
    // entry that holds back the values, including the good first one. The event for E is not
    // affected.
    auto signal = RobotInputSignal::fromValues({value, nullptr}, {false}, nullptr);
    EXPECT_THAT(described(input->process(signal)), ElementsAre("false -> Arm.E"));
    EXPECT_THAT(log.lines(), ElementsAre(LoggedLine{
                                 kWarn, "RobotInputSignal contained an empty value - will not propagate value signals!"}));
}

TEST(RoboticsSignalsTest, CreateMakesNewValuesAndFromValuesSharesThem) {
    Evaluated model(kInputModel);
    auto input = model.get<RobotInput>("input");
    // Calls the native through the evaluator's registered wrapper, the way a model does. It uses
    // EXPECT_NE because the ASSERT macros need a function returning void. A result of another
    // class becomes null through the cast, which the callers assert against.
    auto callStatic = [&](const std::string& name, std::vector<Any> arguments) {
        auto native = model.evaluator().findStaticMethod("Robotics::Signals::RobotInputSignal::" + name);
        EXPECT_NE(native, nullptr) << name;
        return std::dynamic_pointer_cast<RobotInputSignal>(native(std::move(arguments)).asObject());
    };
    // The list mixes an integer and a real. The wrapper accepts the integer 1 as a real, so the
    // first value reads 1.0.
    auto created = callStatic("create", {Any::fromArray({Any(1L), Any(2.5)}), Any::fromArray({Any(false)}),
                                         Any::fromObject(input)});
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->values().size(), 2u);
    EXPECT_EQ(created->values()[0]->value(), 1.0);
    EXPECT_EQ(created->values()[1]->value(), 2.5);
    EXPECT_EQ(created->control_events(), std::vector<bool>{false});
    EXPECT_EQ(created->target(), input);

    auto value = std::make_shared<RealValue>();
    auto shared = callStatic("fromValues", {Any::fromArray({Any::fromObject(value)}), Any::fromArray({}),
                                            Any::fromObject(input)});
    ASSERT_NE(shared, nullptr);
    // The value is changed after the signal was made. Both the identity check and the processed
    // text "7 -> Arm.Z" then show that the signal holds this very object and not a copy from the
    // time of creation.
    value->setDynamic("value", Any(7.0));
    EXPECT_EQ(shared->values(), std::vector<std::shared_ptr<RealValue>>{value});
    EXPECT_THAT(described(model.get<RobotInput>("plain")->process(shared)), ElementsAre("7 -> Arm.Z"));
}

// The wrappers check the arguments' number, kinds and classes before anything is made.
TEST(RoboticsSignalsTest, InputWrappersRefuseWhatTheNativesCannotTake) {
    Evaluated model(kInputModel);
    auto input = model.get<RobotInput>("input");
    auto create = model.evaluator().findStaticMethod("Robotics::Signals::RobotInputSignal::create");
    auto fromValues = model.evaluator().findStaticMethod("Robotics::Signals::RobotInputSignal::fromValues");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(fromValues, nullptr);
    // An empty list is a valid argument for both list parameters, so it fills the places that a
    // case does not test.
    const Any none = Any::fromArray({});
    const Any robot = Any::fromObject(std::make_shared<Robots::Robot>());
    // A case has one thing wrong, so its message can be tied to one check. A wrong kind is
    // reported by the conversion of Any; a wrong class or count is reported with the full name of
    // the native, and for lists also with the index of the element, as in "element 0 of argument
    // values".
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"a real for the values", [&] { create({Any(1.0), none, Any::fromObject(input)}); },
         "Any does not represent an Array"},
        {"a string among the values", [&] { create({Any::fromArray({Any::fromString("1")}), none, Any::fromObject(input)}); },
         "Any does not represent a Real"},
        {"a robot as target", [&] { create({none, none, robot}); },
         "Robotics.Signals.RobotInputSignal.create: argument target is not a Physics.Signals.Input"},
        {"two arguments", [&] { create({none, none}); },
         "Robotics.Signals.RobotInputSignal.create needs 3 arguments, got 2"},
        {"a robot among the values", [&] { fromValues({Any::fromArray({robot}), none, Any::fromObject(input)}); },
         "Robotics.Signals.RobotInputSignal.fromValues: element 0 of argument values is not a Physics.Signals.RealValue"},
        {"no arguments", [&] { fromValues({}); },
         "Robotics.Signals.RobotInputSignal.fromValues needs 3 arguments, got 0"},
        {"process without arguments", [&] { input->callDynamic("process", {}); },
         "Robotics.Signals.RobotInput.process needs 1 argument, got 0"},
        {"process of an input", [&] { input->callDynamic("process", {Any::fromObject(input)}); },
         "Robotics.Signals.RobotInput.process: argument signal is not a Physics.Signals.InputSignal"},
    });
}

// --- robot output --------------------------------------------------------------------------

// Joint sources A and C (angles), B (a torque) and P (a position, not a joint reading); object
// source pose; sensor wrist (reference "tool") reads A and pose, sensor idle reads nothing.
const std::string kOutputModel =
    "Arm is Robotics.Robots.Robot:\n"
    "    A is Physics.Signals.Output:\n"
    "        type: 4\n"
    "    a is Physics.Signals.Output:\n"
    "        type: 4\n"
    "    B is Physics.Signals.Output:\n"
    "        type: 9\n"
    "    C is Physics.Signals.Output:\n"
    "        type: 4\n"
    "    P is Physics.Signals.Output:\n"
    "        type: 1\n"
    "    pose is Physics.Signals.Output:\n"
    "        type: 2\n"
    "    wrist is Robotics.Signals.Sensor:\n"
    "        reference_id: \"tool\"\n"
    "        outputs: [A, pose]\n"
    "    idle is Robotics.Signals.Sensor:\n"
    "        outputs: [B]\n"
    "    output is Robotics.Signals.RobotOutput:\n"
    "        joint_sources: [A, P, B, C]\n"
    "        object_sources: [pose]\n"
    "        sensors: [wrist, idle]\n"
    "    empty is Robotics.Signals.RobotOutput\n"
    "    other is Robotics.Signals.RobotOutput\n";

// Makes an angle reading whose source is the model's own port, so the signal carries the dotted
// name by which the robot output finds it.
std::shared_ptr<OutputSignal> angle(Evaluated& model, const std::string& source, double value) {
    return ValueOutputSignal::fromAngle(value, model.get<Output>(source));
}

// Reduces values to numbers for comparison. An empty value or one that is no RealValue gives -1, a
// number that none of the expected readings uses.
std::vector<double> realsOf(const std::vector<std::shared_ptr<Value>>& values) {
    std::vector<double> reals;
    for (const auto& value : values) {
        auto real = std::dynamic_pointer_cast<RealValue>(value);
        reals.push_back(real ? real->value() : -1);
    }
    return reals;
}

TEST(RoboticsSignalsTest, ProcessGathersTheReadingsOfTheSources) {
    Evaluated model(kOutputModel);
    auto output = model.get<RobotOutput>("output");
    auto pose = ValueOutputSignal::fromDistance(3, model.get<Output>("pose"));
    // The signal list in another order than the sources: C, pose, B, A, a (lower case), A again.
    std::vector<std::shared_ptr<OutputSignal>> signals = {
        angle(model, "C", 0.3), pose, ValueOutputSignal::fromTorque1D(9, model.get<Output>("B")), angle(model, "A", 0.1),
        angle(model, "a", 0.7), angle(model, "A", 0.2)};
    // Outputs are told apart by name only: another port of A's name reads as A.
    auto namesake = std::make_shared<Output>();
    // The namesake does not belong to the model; it shares nothing with A but the name "Arm.A",
    // and that is enough for its 0.25 to be counted with A's readings.
    namesake->setName(model.get<Output>("A")->getName());
    signals.push_back(ValueOutputSignal::fromAngle(0.25, namesake));
    auto other = model.get<Output>("other");
    LogCapture log;
    // The first argument is a different port from the one that is called, to show that it is just
    // passed on as the source of the result.
    auto result = output->process(other, signals);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->source(), other);
    // The order follows the joint sources and, within one source, the signal list. A comes first
    // with 0.1, 0.2 and the namesake's 0.25, then C with 0.3, although C's signal was the first in
    // the list. The 0.7 is missing because the lower case "Arm.a" is not a joint source.
    EXPECT_EQ(result->angles(), (std::vector<double>{0.1, 0.2, 0.25, 0.3}));
    EXPECT_TRUE(result->angular_velocities().empty());
    EXPECT_EQ(result->torques(), std::vector<double>{9});
    EXPECT_EQ(result->object_values(), std::vector<std::shared_ptr<Value>>{pose->value()});  // shared, not copied
    ASSERT_EQ(result->sensor_values().size(), 2u);
    EXPECT_EQ(result->sensor_values()[0]->name(), "tool");
    // The wrist reads A and then pose, so the three angles are followed by the distance 3. A
    // reading used as a joint value is not used up: it is reported again by each sensor that names
    // its port.
    EXPECT_EQ(realsOf(result->sensor_values()[0]->values()), (std::vector<double>{0.1, 0.2, 0.25, 3}));
    EXPECT_EQ(result->sensor_values()[1]->name(), "Arm.idle");  // no reference: the instance name
    EXPECT_EQ(realsOf(result->sensor_values()[1]->values()), std::vector<double>{9});
    // P is a joint source of a type that is no joint reading. It is reported although no signal
    // from P was sent, so the line depends on the source and not on the readings.
    EXPECT_THAT(log.lines(), ElementsAre(LoggedLine{kError, "Unsupported named source Arm.P in RobotOutput Arm.output"}));

    // Without a signal for A, C's reading alone; a sensor without readings still reports.
    auto partial = output->process(output, {angle(model, "C", 0.3)});
    EXPECT_EQ(partial->angles(), std::vector<double>{0.3});
    // Two sensor entries remain in the order of the sensors list, so index 1 is idle, whose source
    // B sent nothing this time.
    ASSERT_EQ(partial->sensor_values().size(), 2u);
    EXPECT_TRUE(partial->sensor_values()[1]->values().empty());

    // An output without sources ignores the signals it is given, and an empty source argument is
    // passed on as it is.
    auto empty = model.get<RobotOutput>("empty")->process(nullptr, signals);
    EXPECT_EQ(empty->source(), nullptr);
    EXPECT_TRUE(empty->angles().empty() && empty->torques().empty() && empty->object_values().empty() &&
                empty->sensor_values().empty());
}

TEST(RoboticsSignalsTest, ProcessSkipsWhatItCannotRead) {
    Evaluated model(kOutputModel);
    auto output = model.get<RobotOutput>("output");
    // A robot output signal from A is no value signal; a distance on an angle source is refused.
    auto notAValue = RobotOutputSignal::create({}, {}, {}, {}, {}, model.get<Output>("A"));
    {
        LogCapture log;
        auto result = output->process(output, {notAValue, angle(model, "C", 0.3)});
        EXPECT_EQ(result->angles(), std::vector<double>{0.3});
        // The lines follow the order of the work: the joint source A, then the unsupported P, and
        // finally A once more because the sensor wrist reads the same port. The same signal is
        // thus reported once for each place that uses it.
        EXPECT_EQ(log.texts(kError),
                  (std::vector<std::string>{"Signal from Arm.A is not a ValueOutputSignal",
                                            "Unsupported named source Arm.P in RobotOutput Arm.output",
                                            "Signal from Arm.A is not a ValueOutputSignal"}));
    }
    // A value of the wrong kind on a joint source stops the whole call with an exception, in
    // contrast to the cases above and below, which are logged and skipped.
    Testing::expectThrowsMessage(
        [&] { output->process(output, {ValueOutputSignal::fromDistance(1, model.get<Output>("C"))}); },
        "Value is not a Physics::Signals::AngleValue!");

    // Empty entries of the lists and signals without a source are skipped with an error line.
    auto gaps = model.get<RobotOutput>("other");
    // A plain Object fits none of the lists below, so each list stores an empty entry where it
    // stood. This is how the test gets gaps into lists that are set through setDynamic.
    auto foreign = Any::fromObject(std::make_shared<Object>());
    gaps->setDynamic("joint_sources", Any::fromArray({foreign, Any::fromObject(model.get<Output>("C"))}));
    gaps->setDynamic("object_sources", Any::fromArray({foreign}));
    gaps->setDynamic("sensors", Any::fromArray({foreign, Any::fromObject(model.get<Object>("wrist"))}));
    // This changes the wrist of the model itself, so its single output is a gap. It has to happen
    // before process is called, which reads the sensor's outputs at that time.
    model.get<Object>("wrist")->setDynamic("outputs", Any::fromArray({foreign}));
    LogCapture log;
    // The first signal is missing and the second has no source, so neither can be assigned to a
    // port. Both give the same line, which is why the signals text appears twice below.
    auto result = gaps->process(gaps, {nullptr, ValueOutputSignal::fromAngle(5, nullptr), angle(model, "C", 0.3)});
    EXPECT_EQ(result->angles(), std::vector<double>{0.3});
    // The empty sensor entry adds nothing to the result, while wrist still reports although its
    // one output was skipped.
    ASSERT_EQ(result->sensor_values().size(), 1u);
    // The order shows the stages of process: the signals are checked first, then come joint
    // sources, object sources, sensors and, within a sensor, its outputs.
    EXPECT_EQ(log.texts(kError), (std::vector<std::string>{
                                     "Skipping an empty entry of signals in RobotOutput Arm.other",
                                     "Skipping an empty entry of signals in RobotOutput Arm.other",
                                     "Skipping an empty entry of joint_sources in RobotOutput Arm.other",
                                     "Skipping an empty entry of object_sources in RobotOutput Arm.other",
                                     "Skipping an empty entry of sensors in RobotOutput Arm.other",
                                     "Skipping an empty entry of outputs in RobotOutput Arm.other",
                                 }));
}

TEST(RoboticsSignalsTest, OutputCreatorsConvertTheReadingsAndShareTheRest) {
    Evaluated model(kOutputModel);
    auto A = model.get<Output>("A");
    // The same list serves as the sensor's values and as the signal's object values, so the
    // comparisons below, which go by pointer, show that both hold the given objects.
    auto values = std::vector<std::shared_ptr<Value>>{Physics::Signals::DistanceValue::create(2)};
    auto sensor = SensorValues::create("s", values);
    EXPECT_EQ(sensor->name(), "s");
    EXPECT_EQ(sensor->values(), values);
    // The three joint lists take signals and keep plain numbers, while the object values and the
    // sensor values are stored as the objects passed in.
    auto signal = RobotOutputSignal::create({ValueOutputSignal::fromAngle(1, A)},
                                            {ValueOutputSignal::fromAngularVelocity(2, A)},
                                            {ValueOutputSignal::fromTorque1D(3, A)}, values, {sensor}, A);
    EXPECT_EQ(signal->angles(), std::vector<double>{1});
    EXPECT_EQ(signal->angular_velocities(), std::vector<double>{2});
    EXPECT_EQ(signal->torques(), std::vector<double>{3});
    EXPECT_EQ(signal->object_values(), values);
    EXPECT_EQ(signal->sensor_values(), std::vector<std::shared_ptr<SensorValues>>{sensor});
    EXPECT_EQ(signal->source(), A);

    // A missing reading fails as one of another kind does.
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"a torque as angle", [&] { RobotOutputSignal::create({ValueOutputSignal::fromTorque1D(1, A)}, {}, {}, {}, {}, A); },
         "Value is not a Physics::Signals::AngleValue!"},
        {"no angular velocity", [&] { RobotOutputSignal::create({}, {nullptr}, {}, {}, {}, A); },
         "Value is not a Physics::Signals::AngularVelocity1DValue!"},
        {"no torque", [&] { RobotOutputSignal::create({}, {}, {nullptr}, {}, {}, A); },
         "Value is not a Physics::Signals::Torque1DValue!"},
    });

    auto create = model.evaluator().findStaticMethod("Robotics::Signals::RobotOutputSignal::create");
    auto createValues = model.evaluator().findStaticMethod("Robotics::Signals::SensorValues::create");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(createValues, nullptr);
    const Any none = Any::fromArray({});
    // Through the wrapper the list arrives as an Any array of objects, and the values that come
    // out are still the same pointers that went in.
    auto made = std::dynamic_pointer_cast<SensorValues>(
        createValues({Any::fromString("n"), Any::fromArray({Any::fromObject(values[0])})}).asObject());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->values(), values);
    // As with the input wrappers, a case breaks one rule. With five empty lists the count is what
    // is reported, not the missing source, and a bare Output among the angles is refused because
    // the list takes value signals, not ports.
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"a real for the name", [&] { createValues({Any(1.0), none}); }, "Any does not represent a String"},
        {"five arguments", [&] { create({none, none, none, none, none}); },
         "Robotics.Signals.RobotOutputSignal.create needs 6 arguments, got 5"},
        {"an output among the angles",
         [&] { create({Any::fromArray({Any::fromObject(A)}), none, none, none, none, Any::fromObject(A)}); },
         "Robotics.Signals.RobotOutputSignal.create: element 0 of argument angles is not a "
         "Physics.Signals.ValueOutputSignal"},
        {"a sensor as source", [&] { create({none, none, none, none, none, Any::fromObject(model.get<Object>("wrist"))}); },
         "Robotics.Signals.RobotOutputSignal.create: argument source is not a Physics.Signals.Output"},
        {"process with one argument", [&] { model.get<RobotOutput>("output")->callDynamic("process", {Any::fromObject(A)}); },
         "Robotics.Signals.RobotOutput.process needs 2 arguments, got 1"},
    });
}

}  // namespace
}  // namespace Quarn::Robotics::Signals
