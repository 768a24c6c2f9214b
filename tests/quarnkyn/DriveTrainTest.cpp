// The drive train on the power line: units of rotational bodies, gears, differentials, torque
// converters, engines and one-dimensional velocity motors, the actuators that couple shafts to
// joints, and what they do through the whole load road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace drive_train_test {
namespace {

using namespace QuarnKyn::Testing;
using kynPowerLine::Unit;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Two shafts `a` and `b`, a third `c`, and a plain rotational body `wheel` with a connector `c`;
// the members given follow.
std::string line(const std::string& members) {
    return "Wheel is Physics1D.Bodies.RotationalBody:\n"
           "    c is Physics1D.Charges.MateConnector\n"
           "\n"
           "Line is Physics3D.System:\n"
           "    a is DriveTrain.Shaft:\n"
           "        inertia.inertia: 2\n"
           "    b is DriveTrain.Shaft:\n"
           "        inertia.inertia: 3\n"
           "    c is DriveTrain.Shaft:\n"
           "        inertia.inertia: 4\n"
           "    wheel is Wheel:\n"
           "        inertia.inertia: 5\n" +
           members;
}

// What a mapper made of a model: units and connectors by name, and its errors.
struct Mapped {
    // Mapping happens during construction, and the mapper has to be declared before the assembly,
    // because the assembly is made by calling it.
    Mapped(const std::shared_ptr<Quarn::Core::Object>& root, kynSDK::Simulation* simulation)
        : mapper(simulation, "mapped.quarn"), assembly(mapper.mapObject(root)) {}
    // Names are full paths such as "Line.a"; a name without a unit gives null, which the callers
    // check for.
    Unit* unit(const std::string& name) const { return mapper.getPowerLine()->getUnit(kyn::Name(name)); }
    kynPowerLine::Connector* connector(const std::string& name) const {
        // A linear search that returns the first connector of that name, or null. It sees the
        // connectors entered on the power line, not those that a unit alone holds.
        for (const auto& connector : mapper.getPowerLine()->getConnectors()) {
            if (connector->getName().str() == name) {
                return connector.get();
            }
        }
        return nullptr;
    }
    std::vector<std::string> errorLines() const { return lines(mapper.getErrorReporter()->getErrors()); }

    // Its error reporter is read through a non-const accessor.
    mutable QuarnToKynMapper mapper;
    kyn::ref_ptr<kynSDK::Assembly> assembly;
};

// Keeps the evaluated model next to its mapping, so that a test can look up a model object and
// compare it with the unit made for it.
class QuarnKynDriveTrainTest : public MapperTest {
protected:
    // Maps the model of the line with the members.
    Mapped& map(const std::string& members) {
        // Each call replaces the model and destroys the previous Mapped, so references and raw
        // pointers from an earlier call must not be used after the next one.
        root = evaluate(line(members));
        mapped.emplace(root, simulation.get());
        return *mapped;
    }

    std::shared_ptr<Quarn::Core::Object> root;
    // Optional because Mapped cannot be built without a model, and because a test may map several
    // models in turn.
    std::optional<Mapped> mapped;
};

TEST_F(QuarnKynDriveTrainTest, RotationalBodiesBecomeNamedUnitsOfTheirInertiaOnThePowerLine) {
    // A shaft without a written inertia, to show that the mapper passes on 0 and puts no value of
    // its own in its place.
    const auto& m = map("    bare is DriveTrain.Shaft\n");
    EXPECT_TRUE(m.errorLines().empty());
    const struct {
        const char* name;
        bool shaft;
        double inertia;
    } cases[] = {{"Line.a", true, 2}, {"Line.b", true, 3}, {"Line.wheel", false, 5}, {"Line.bare", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* found = dynamic_cast<kynPowerLine::RotationalUnit*>(m.unit(c.name));
        ASSERT_NE(found, nullptr);
        // The cast tells the two kinds apart: each unit here is rotational, but the plain body
        // `wheel` must not become a shaft.
        EXPECT_EQ(dynamic_cast<kynDriveTrain::Shaft*>(found) != nullptr, c.shaft);
        EXPECT_EQ(found->getInertia(), c.inertia) << "as the model gives it";
        // Drops the five characters of "Line.", since the root object is the Line itself and knows
        // its members by their short names. The mapper's table must lead from that object to the
        // same unit.
        const auto* entered = m.mapper.getUnits().find(root->getObject(std::string(c.name).substr(5)));
        ASSERT_NE(entered, nullptr);
        EXPECT_EQ(entered->get(), found);
    }
    // The three shafts and the wheel of the common model, plus `bare`.
    EXPECT_EQ(m.mapper.getPowerLine()->getUnits().size(), 5u);
}

TEST_F(QuarnKynDriveTrainTest, ABodyThatTwoSystemsHoldIsOneUnit) {
    const auto root = evaluate(
        "Inner is Physics3D.System:\n"
        "    shaft is DriveTrain.Shaft\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    main is DriveTrain.Shaft\n"
        "    inner is Inner:\n"
        "        shaft: main\n");
    // The premise of the test: the assignment in the model makes both paths lead to one and the
    // same object, not to two equal ones.
    ASSERT_EQ(root->getObject("inner.shaft"), root->getObject("main"));
    const Mapped m(root, simulation.get());
    // The mapper meets the shaft twice, once in each system, and must recognise it by identity.
    EXPECT_EQ(m.mapper.getPowerLine()->getUnits().size(), 1u) << "no second unit that turns on its own";
    EXPECT_EQ(m.mapper.getUnits().size(), 1u);
}

// One element of the power line, what it is joined to and what it reports.
struct ElementCase {
    // `errors` is the exact number of error lines expected, and `check` looks at the connector
    // afterwards. The members go into the common model, so its shafts and wheel are there to join.
    const char* what;
    std::string members;
    std::size_t errors;
    std::function<void(const Mapped&)> check;
};

TEST_F(QuarnKynDriveTrainTest, ConnectorsJoinTheUnitsOfTheirShaftsOrReportOneError) {
    const std::vector<ElementCase> cases = {
        {"gear between two shafts",
         "    g is DriveTrain.Gear:\n        ratio: 3\n        stiffness: 1e4\n"
         "        damping: 20\n        charges: [a.output, wheel.c]\n",
         0,
         [](const Mapped& t) {
             // The cast to the holonomic gear matters, as the compliance and damping read below
             // belong to that type.
             auto* gear = dynamic_cast<kynDriveTrain::HolonomicGear*>(t.connector("Line.g"));
             ASSERT_NE(gear, nullptr);
             EXPECT_EQ(gear->getGearRatio(), 3);
             // Compliance is the reciprocal of stiffness, 1 / 1e4 = 1e-4, and damping is divided
             // by the stiffness too: 20 / 1e4 = 0.002.
             EXPECT_EQ(gear->getViscousCompliance(), 1e-4);
             EXPECT_EQ(gear->getViscousDamping(), 20 / 1e4);
             // The order of the charges decides the sides: the first connector's unit goes to side
             // 0, the second one's to side 1.
             EXPECT_EQ(gear->getUnits(0), std::vector<Unit*>{t.unit("Line.a")});
             EXPECT_EQ(gear->getUnits(1), std::vector<Unit*>{t.unit("Line.wheel")});
         }},
        {"gear of one shaft", "    g is DriveTrain.Gear:\n        charges: [b.input]\n", 0,
         [](const Mapped& t) {
             auto* gear = t.connector("Line.g");
             ASSERT_NE(gear, nullptr);
             // A single connector is enough: it takes side 0, side 1 stays empty, and no error is
             // reported.
             EXPECT_EQ(gear->getUnits(0), std::vector<Unit*>{t.unit("Line.b")});
             EXPECT_TRUE(gear->getUnits(1).empty());
         }},
        {"gear without connectors", "    g is DriveTrain.Gear\n", 1,
         [](const Mapped& t) {
             auto* gear = t.connector("Line.g");
             ASSERT_NE(gear, nullptr) << "named and on the power line all the same";
             EXPECT_TRUE(gear->getUnits(0).empty());
         }},
        {"gear of no stiffness",
         "    g is DriveTrain.Gear:\n        stiffness: 0\n        charges: [a.output, b.input]\n", 0,
         [](const Mapped& t) {
             auto* gear = dynamic_cast<kynDriveTrain::HolonomicGear*>(t.connector("Line.g"));
             ASSERT_NE(gear, nullptr);
             // The reciprocal of a zero stiffness is infinity, a gear that yields without limit;
             // the mapper neither rejects the value nor replaces it.
             EXPECT_EQ(gear->getViscousCompliance(), std::numeric_limits<double>::infinity());
         }},
        {"limited-slip differential from the drive shaft's output",
         "    d is DriveTrain.TorqueLimitedSlipDifferential:\n        gear_ratio: 4\n        breakaway_torque: 600\n"
         "        charges: [a.output, b.input, c.output]\n",
         0,
         [](const Mapped& t) {
             auto* d = dynamic_cast<kynDriveTrain::Differential*>(t.connector("Line.d"));
             ASSERT_NE(d, nullptr);
             // The limited slip is expressed as a lock that holds up to the breakaway torque, so
             // both the lock and the 600 have to arrive.
             EXPECT_TRUE(d->getLock());
             EXPECT_EQ(d->getLimitedSlipTorque(), 600);
             EXPECT_EQ(d->getGearRatio(), 4);
             EXPECT_EQ(d->getUnits(0), std::vector<Unit*>{t.unit("Line.a")});
             // The first connector is the drive shaft on side 0; the other two are the axles and
             // share side 1 in the order written.
             EXPECT_EQ(d->getUnits(1), (std::vector<Unit*>{t.unit("Line.b"), t.unit("Line.c")}));
             EXPECT_EQ(d->getUnitSide(0, t.unit("Line.a")), 1) << "joined at the drive shaft's output";
             // The unit side says at which end of a shaft the connector sits, 0 for input and 1
             // for output, and follows the connector that the model names for each shaft.
             EXPECT_EQ(d->getUnitSide(1, t.unit("Line.b")), 0);
             EXPECT_EQ(d->getUnitSide(1, t.unit("Line.c")), 1);
         }},
        {"open differential from the drive shaft's input",
         "    d is DriveTrain.Differential:\n        charges: [a.input, b.input, c.input]\n", 0,
         [](const Mapped& t) {
             auto* d = dynamic_cast<kynDriveTrain::Differential*>(t.connector("Line.d"));
             ASSERT_NE(d, nullptr);
             EXPECT_FALSE(d->getLock());
             // Without a breakaway torque the limit is infinite, but it has no lock to act on, as
             // the check above shows.
             EXPECT_EQ(d->getLimitedSlipTorque(), std::numeric_limits<double>::infinity());
             EXPECT_EQ(d->getUnitSide(0, t.unit("Line.a")), 0);
         }},
        {"differential with an axle that is no shaft",
         "    d is DriveTrain.Differential:\n        charges: [a.output, b.input, wheel.c]\n", 1,
         [](const Mapped& t) {
             auto* d = t.connector("Line.d");
             ASSERT_NE(d, nullptr);
             // Joining is all or nothing: one unsuitable axle leaves both sides empty, while the
             // differential itself still exists under its name.
             EXPECT_TRUE(d->getUnits(0).empty()) << "nothing joined, not even the two shafts";
             EXPECT_TRUE(d->getUnits(1).empty());
         }},
        {"differential of two connectors", "    d is DriveTrain.Differential:\n        charges: [a.output, b.input]\n",
         1, [](const Mapped& t) { EXPECT_TRUE(t.connector("Line.d")->getUnits(0).empty()); }},
        {"torque converter with tables",
         "    f1 is DriveTrain.VelocityRatioGeometryFactorPair:\n        velocity_ratio: 0.5\n"
         "        geometry_factor: 0.002\n"
         "    f2 is DriveTrain.VelocityRatioGeometryFactorPair:\n        geometry_factor: 0.003\n"
         "    m1 is DriveTrain.VelocityRatioTorqueMultiplicationPair:\n        multiplier: 2\n"
         "    tc is DriveTrain.EmpiricalTorqueConverter:\n        charges: [a.output, b.input]\n"
         "        velocity_ratio_geometry_factor_list: [f1, f2]\n"
         "        velocity_ratio_torque_multiplier_list: [m1]\n",
         0,
         [](const Mapped& t) {
             auto* tc = dynamic_cast<kynDriveTrain::TorqueConverter*>(t.connector("Line.tc"));
             ASSERT_NE(tc, nullptr);
             using Table = std::vector<std::pair<double, double>>;
             // The list gives f1 before f2, yet the table rises by velocity ratio. f2 writes no
             // ratio and reads as 0, so its entry (0, 0.003) comes before (0.5, 0.002).
             EXPECT_EQ(tc->getGeometryFactorTable(), (Table{{0, 0.003}, {0.5, 0.002}}));
             // The torque multipliers end up in the efficiency table; m1 also leaves out its ratio
             // and so stands at 0.
             EXPECT_EQ(tc->getEfficiencyTable(), (Table{{0, 2}}));
             EXPECT_EQ(tc->getUnits(0), std::vector<Unit*>{t.unit("Line.a")});
             EXPECT_EQ(tc->getUnitSide(0, t.unit("Line.a")), 1);
             EXPECT_EQ(tc->getUnits(1), std::vector<Unit*>{t.unit("Line.b")});
             EXPECT_EQ(tc->getUnitSide(1, t.unit("Line.b")), 0);
         }},
        {"torque converter without tables, on a body that is no shaft",
         "    tc is DriveTrain.EmpiricalTorqueConverter:\n        charges: [wheel.c, b.input]\n", 1,
         [](const Mapped& t) {
             auto* tc = dynamic_cast<kynDriveTrain::TorqueConverter*>(t.connector("Line.tc"));
             ASSERT_NE(tc, nullptr);
             EXPECT_TRUE(tc->getGeometryFactorTable().empty());
             EXPECT_TRUE(tc->getEfficiencyTable().empty());
             // The output shaft `b` would do by itself, but it is not joined when the input body
             // is no shaft.
             EXPECT_TRUE(tc->getUnits(1).empty());
         }},
    };
    for (const auto& c : cases) {
        // Both good and faulty elements are listed. In the faulty ones the connector is still
        // looked up, because an error must not make it vanish from the power line.
        SCOPED_TRACE(c.what);
        const auto& t = map(c.members);
        EXPECT_EQ(t.errorLines().size(), c.errors) << ::testing::PrintToString(t.errorLines());
        // Gears, differentials and converters share this one message, although it speaks of a
        // hinge. With no errors expected the loop has nothing to check.
        for (const auto& error : t.errorLines()) {
            EXPECT_THAT(error, HasSubstr("Hinge must have at least one mateconnector belonging to a RigidBody"));
        }
        // A failed ASSERT inside the lambda leaves just the lambda, so the remaining cases still
        // run.
        c.check(t);
    }
}

TEST_F(QuarnKynDriveTrainTest, AnErrorTwoPointsAtTheElementsMember) {
    const auto& m = map("    d is DriveTrain.Differential:\n        charges: [a.output, b.input, wheel.c]\n");
    EXPECT_THAT(m.errorLines(),
                ElementsAre("Line:13:5 Hinge must have at least one mateconnector belonging to a RigidBody"));
}

TEST_F(QuarnKynDriveTrainTest, TheEngineDrivesTheInputSideOfItsShaftThroughAGearOfItsOwn) {
    const auto& m = map(
        "    engine is DriveTrain.CombustionEngine:\n"
        "        displacement_volume: 0.003\n        max_torque: 250\n        max_torque_RPM: 3500\n"
        "        max_power: 90000\n        max_power_RPM: 5500\n        idle_RPM: 700\n"
        "        crank_shaft_inertia: 0.3\n        initial_throttle: 0.4\n"
        "        charges: [a.output]\n"
        "    loose is DriveTrain.CombustionEngine:\n"
        "        charges: [wheel.c]\n");
    // The first engine adds no error, although it is given the output of its shaft.
    EXPECT_EQ(m.errorLines().size(), 1u) << "the engine on a body that is no shaft";
    auto* engine = dynamic_cast<kynDriveTrain::CombustionEngine*>(m.unit("Line.engine"));
    ASSERT_NE(engine, nullptr);
    const auto& p = engine->getParameters();
    // The values all differ, so two parameters swapped in the mapping would show. The order here
    // must match that of the expected list.
    EXPECT_EQ(std::vector<double>({p.displacementVolume, p.maxTorque, p.maxTorqueRPM, p.maxPower, p.maxPowerRPM,
                                   p.idleRPM, p.crankShaftInertia}),
              std::vector<double>({0.003, 250, 3500, 90000, 5500, 700, 0.3}));
    EXPECT_TRUE(engine->getEnable());
    EXPECT_EQ(engine->getThrottle(), 0.4);
    // The gear is found through the engine's own connectors, since it is not entered on the power
    // line.
    ASSERT_EQ(engine->getConnectors().size(), 1u);
    const auto* gear = dynamic_cast<kynDriveTrain::Gear*>(engine->getConnectors()[0].get());
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->getGearRatio(), 1);
    EXPECT_EQ(gear->getName().str(), "") << "the engine's own gear is unnamed";
    EXPECT_EQ(gear->getUnitSide(0, engine), 1) << "the engine's output";
    EXPECT_EQ(gear->getUnits(1), std::vector<Unit*>{m.unit("Line.a")});
    // The engine always drives the end with number 0: `a.output` in the model picks the shaft, not
    // the side.
    EXPECT_EQ(gear->getUnitSide(1, m.unit("Line.a")), 0) << "the shaft's input, although the engine names its output";
    EXPECT_EQ(m.connector(""), nullptr) << "and on no power line";

    auto* loose = dynamic_cast<kynDriveTrain::CombustionEngine*>(m.unit("Line.loose"));
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(loose->getConnectors().size(), 1u);
    // The engine still gets its gear, but with nothing on the far side, so it turns no other unit.
    EXPECT_TRUE(loose->getConnectors()[0]->getUnits(1).empty());
}

TEST_F(QuarnKynDriveTrainTest, AOneDimensionalVelocityMotorBecomesAVelocityConstraintOnItsUnit) {
    // Three motors, one constraint: `idle` names no connector, and `nothing` is of the general
    // base type, which the mapper leaves out even though it has a shaft.
    const auto& m = map(
        "    drive is Physics1D.Interactions.RotationalVelocityMotor:\n"
        "        charges: [a.input]\n        desired_speed: 2.5\n        min_effort: 10\n        max_effort: -10\n"
        "    idle is Physics1D.Interactions.RotationalVelocityMotor\n"
        "    nothing is Physics1D.Interactions.VelocityMotor:\n        charges: [b.input]\n");
    // Leaving a motor out is silent; neither of the two skipped ones counts as an error.
    EXPECT_TRUE(m.errorLines().empty());
    ASSERT_EQ(m.assembly->getConstraints().size(), 1u) << "no constraint without a unit, none of the base class";
    auto* drive = dynamic_cast<kynDriveTrain::VelocityConstraint*>(m.assembly->getConstraint(kyn::Name("Line.drive")));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->getUnit(), m.unit("Line.a"));
    EXPECT_EQ(drive->getTargetVelocity(), 2.5);
    // The model gives 10 as the least and -10 as the greatest effort; the range comes out ordered,
    // from -10 to 10.
    EXPECT_EQ(drive->getElementaryConstraint(0)->getForceRange(0).lower(), -10);
    EXPECT_EQ(drive->getElementaryConstraint(0)->getForceRange(0).upper(), 10);
}

// --- actuators ---

// A box `door` hinged to the world by `hinge` and slid by `slide`, both about z, with the members
// given.
std::string withJoints(const std::string& members) {
    // `w` belongs to the system and to no body, which is what ties both joints to the world. The
    // members follow the joints and can refer to them by name.
    return line(
        "    door is Physics3D.Bodies.RigidBody:\n"
        "        box is Physics3D.Charges.Box\n"
        "        c is Physics3D.Charges.MateConnector\n"
        "    w is Physics3D.Charges.MateConnector\n"
        "    hinge is Physics3D.Interactions.Hinge:\n"
        "        charges: [door.c, w]\n"
        "    slide is Physics3D.Interactions.Prismatic:\n"
        "        charges: [door.c, w]\n" +
        members);
}

TEST_F(QuarnKynDriveTrainTest, ActuatorsGetTheirAnnotatedInertiaAndTheirShaftDrivesThem) {
    // The fallback is 0.0001. It applies when the annotation is missing, is not a number, or
    // occurs twice, so an ambiguous value is not settled by taking the first.
    const struct {
        const char* what;
        std::string annotation;
        bool twice;
        double inertia;
    } cases[] = {
        {"none", "", false, 0.0001},
        {"one", "        .kyn_actuator_internal_inertia: 0.5\n", false, 0.5},
        // A model cannot say it twice; an object can carry it twice.
        {"twice", "        .kyn_actuator_internal_inertia: 0.5\n", true, 0.0001},
        {"a text", "        .kyn_actuator_internal_inertia: \"0.5\"\n", false, 0.0001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The annotation is placed directly under each actuator's opening line, as it has to be a
        // member of that actuator. Both get the same one, so one expected value serves the two.
        const auto root = evaluate(withJoints("    turn is DriveTrain.HingeActuator:\n" + c.annotation +
                                              "        mate_3d: hinge\n        connector_1d: a.output\n"
                                              "    push is DriveTrain.PrismaticActuator:\n" +
                                              c.annotation + "        mate_3d: slide\n"));
        if (c.twice) {
            // Appends the object's own annotation to it a second time. This has to happen before
            // the mapping below, which reads the annotations.
            for (const char* actuator : {"turn", "push"}) {
                const auto object = root->getObject(actuator);
                object->appendToAnnotations(object->findAnnotations("kyn_actuator_internal_inertia").front());
            }
        }
        // Set up after the evaluation and before the mapping, so that it covers what the mapper
        // logs.
        LogCapture log;
        const Mapped m(root, simulation.get());
        const auto& actuated = m.mapper;
        EXPECT_TRUE(log.texts(spdlog::level::err).empty()) << ::testing::PrintToString(log.texts(spdlog::level::err));
        auto* turn = dynamic_cast<kynPowerLine::RotationalActuator*>(
            actuated.getPowerLine()->getUnit(kyn::Name("Line.turn")));
        ASSERT_NE(turn, nullptr);
        EXPECT_EQ(turn->getInputShaft()->getInertia(), c.inertia);
        // The actuator must act on the very constraint made for the model's hinge, not on a second
        // one of the same shape.
        EXPECT_EQ(turn->getConstraint(), actuated.getConstraints().find(root->getObject("hinge"))->get());
        auto* push = dynamic_cast<kynPowerLine::TranslationalActuator*>(
            actuated.getPowerLine()->getUnit(kyn::Name("Line.push")));
        ASSERT_NE(push, nullptr);
        // For a sliding joint the same annotation is the mass of the input rod, where a hinge
        // takes it as the inertia of the input shaft.
        EXPECT_EQ(push->getInputRod()->getMass(), c.inertia);
        EXPECT_TRUE(push->getConnectors().empty()) << "no connector given: nothing drives it, and no message";
        // The shaft drives the actuator through a rigid coupling.
        auto* shaft = actuated.getPowerLine()->getUnit(kyn::Name("Line.a"));
        // `a` is named by `turn` alone, so exactly one coupling is expected, with the actuator on
        // its side 1.
        ASSERT_EQ(shaft->getConnectors().size(), 1u);
        EXPECT_EQ(shaft->getConnectors()[0]->getUnits(1), std::vector<Unit*>{turn});
    }
}

TEST_F(QuarnKynDriveTrainTest, ActuatorsAreMappedInOrderAndOneThatCannotBeIsPassedOver) {
    // The first has no mapped joint (its hinge is the bundle's default, in no system), the
    // second's connector is on a body without unit; the last one is mapped all the same.
    const auto root = evaluate(
        withJoints("    first is DriveTrain.HingeActuator:\n        connector_1d: a.output\n"
                   "    second is DriveTrain.PrismaticActuator:\n        mate_3d: slide\n"
                   "        connector_1d: door_shaft.c\n"
                   "    door_shaft is Physics3D.Bodies.RigidBody:\n"
                   "        ball is Physics3D.Charges.Sphere\n"
                   "        c is Physics1D.Charges.MateConnector\n"
                   "    last is DriveTrain.HingeActuator:\n        mate_3d: hinge\n"));
    // The list is compared whole and in order, which also shows that the actuators are handled as
    // written and that `last` adds no message.
    LogCapture log;
    mapper.mapObject(root);
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{"Missing interaction for actuator: Line.first",
                                        "Missing interaction for actuator: Line.door_shaft"}));
    // Without a joint there is nothing to act on, so no unit is made. A missing drive is milder:
    // `second` below exists and merely has no connector.
    EXPECT_EQ(mapper.getPowerLine()->getUnit(kyn::Name("Line.first")), nullptr);
    auto* second = mapper.getPowerLine()->getUnit(kyn::Name("Line.second"));
    ASSERT_NE(second, nullptr) << "made, but not driven";
    EXPECT_TRUE(second->getConnectors().empty());
    EXPECT_NE(mapper.getPowerLine()->getUnit(kyn::Name("Line.last")), nullptr);
}

// --- through the whole road ---

// Steps the simulation for the given seconds.
void run(kynSDK::Simulation& simulation, double seconds) {
    // Rounds to the nearest whole step, because the quotient may fall just below an integer and a
    // plain cast would then lose one step. At a step of 0.01, two seconds are 200 steps.
    for (int i = 0; i < int(std::lround(seconds / simulation.getTimeStep())); ++i) {
        simulation.stepForward();
    }
}

TEST(QuarnKynDriveTrainRoad, AGearOfRatioThreeTurnsItsOutputAtAThirdOfItsInputSpeed) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // Takes the complete loader from model text to assembly, where the tests above call the mapper
    // directly.
    const auto result = loadQuietly(
        simulation,
        ModelText{line("    gear is DriveTrain.Gear:\n        ratio: 3\n        charges: [a.output, b.input]\n"
                       "    drive is Physics1D.Interactions.RotationalVelocityMotor:\n"
                       "        charges: [a.input]\n        desired_speed: 3\n"
                       "        min_effort: -1000\n        max_effort: 1000\n")});
    ASSERT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
    // The loader hands back the assembly without adding it; it has to be in the simulation before
    // the steps for its parts to move.
    simulation->add(result.assembly());
    // Ample time to settle: with a rigid gear the motor sees an inertia of 2 + 3 / 9, about 2.33,
    // and with an effort of 1000 reaches speed 3 in about 0.007 seconds.
    run(*simulation, 2);
    const auto* powerLine = result.quarn_to_kyn_mapper()->getPowerLine().get();
    const auto* in = dynamic_cast<kynPowerLine::RotationalUnit*>(powerLine->getUnit(kyn::Name("Line.a")));
    const auto* out = dynamic_cast<kynPowerLine::RotationalUnit*>(powerLine->getUnit(kyn::Name("Line.b")));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(in->getAngularVelocity(), 3, 1e-3);
    // A ratio of 3 divides the input speed, 3 / 3 = 1. The bound is ten times wider than for the
    // input, which the motor drives directly.
    EXPECT_NEAR(out->getAngularVelocity(), 1, 1e-2);
}

TEST(QuarnKynDriveTrainRoad, TheDriveTrainExamplesEngineAcceleratesItsWheels) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const auto result = loadQuietly(simulation, ModelFile{QUARN_TEST_DATA_DIR "/../../examples/drivetrain.quarn"});
    ASSERT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
    simulation->add(result.assembly());
    std::vector<kyn::RigidBody*> wheels;
    for (const char* name : {"PowerTrain.left_wheel", "PowerTrain.right_wheel"}) {
        // Stops the test on a missing wheel, since the pointers are dereferenced below.
        auto* wheel = result.assembly()->getRigidBody(kyn::Name(name), true);
        ASSERT_NE(wheel, nullptr) << name;
        wheels.push_back(wheel);
    }
    // The length of the angular velocity, so the checks do not depend on the axis or the sense in
    // which a wheel turns.
    const auto spin = [&](const kyn::RigidBody& wheel) { return wheel.getAngularVelocity().length(); };
    run(*simulation, 0.5);
    const double early = spin(*wheels[0]);
    // Shows that torque reaches the wheel within the first half second; the value is also the
    // baseline for the later comparison.
    EXPECT_GT(early, 0.1);
    run(*simulation, 1.5);
    for (const auto* wheel : wheels) {
        // Two seconds into the run each wheel must have gained more than 1 over the first wheel's
        // early speed, so a brief kick at the start would not pass.
        EXPECT_GT(spin(*wheel), early + 1) << wheel->getName().str() << " keeps accelerating";
    }
    // The bound is relative: the wheels may differ by up to five percent of the first one's speed.
    EXPECT_NEAR(spin(*wheels[0]), spin(*wheels[1]), 0.05 * spin(*wheels[0])) << "the differential splits evenly";
}

}  // namespace
}  // namespace drive_train_test
}  // namespace QuarnKyn
