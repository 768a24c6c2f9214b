// The export of joints with their controllers and rows, materials and contact materials, observer
// frames and collision groups: the model text each writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "kyn/kyn.h"
#include "quarnkyn/KynToQuarnMapper.h"
#include "support/LogCapture.h"

using namespace QuarnKyn;
using kyn::ref_ptr;
using Quarn::Testing::LogCapture;

namespace kyn_to_quarn_mechanism_test {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Declared ahead because the fixture below calls it before its definition.
std::string rounded(const std::string& text, int digits);

// Two bodies "a" and "b" in an assembly "scene", and the simulation the assembly is in.
struct TwoBodies {
    // The fixture holds references to all of its objects, so they live as long as the test does. A
    // test adds its joints, materials or groups and then asks for the text.
    ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    ref_ptr<kyn::RigidBody> a = new kyn::RigidBody("a"), b = new kyn::RigidBody("b");
    TwoBodies()
    {
        // The name gives the root model its header, "scene is Physics3D.System:", by which the
        // tests find the root's block.
        assembly->setName("scene");
        assembly->add(a.get());
        assembly->add(b.get());
        simulation->add(assembly.get());
    }
    // The export's text, its numbers rounded to the precision (see rounded below).
    std::string text(std::uint32_t precision = 6)
    {
        // Each call makes a new mapper, so nothing recorded in one export reaches the next. The
        // simulation is passed along because materials and collision pairs are kept there and not
        // in the assembly.
        return rounded(
            KynToQuarnMapper(simulation.get(), KynToQuarnTrimeshMode::INLINE, precision).assemblyToQuarn(assembly),
            static_cast<int>(precision));
    }
};

// The text with each number the export wrote in its shortest exact form (more places than the
// precision, or an exponent: the fixed text would not read back) rounded to the precision's
// fixed text, so that the cases below read without the rounding noise of turned axes and
// quotients.
std::string rounded(const std::string& text, int digits)
{
    // Group 1 is the number, group 2 its fraction with the dot, group 3 the exponent. The pattern
    // wants a colon and a space before and a line end after, so numbers in lists, names and quoted
    // UUIDs stay untouched, as does Math.INF. A number with a plus sign in its exponent does not
    // match and stays as written.
    static const std::regex number(R"(: (-?[0-9]+(\.[0-9]*)?(e-?[0-9]+)?)\n)");
    std::string out;
    auto from = text.cbegin();
    // The second iterator is default-constructed, which is how the end of a regex search is
    // expressed.
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        const std::smatch& m = *it;
        // Copies everything between the previous number and this one, including the names and line
        // ends.
        out.append(from, m[1].first);
        const std::string written = m[1].str();
        const bool exponent = m[3].matched;
        // Group 2 includes the dot, so one is taken off: ".25" has two places. A number without a
        // fraction has none.
        const std::size_t places = m[2].matched ? m[2].length() - 1 : 0;
        // With 6 digits, 333333333.3333333 has seven places and becomes 333333333.333333, and
        // 6e-17 becomes 0.000000, while 2.000000 is copied as it stands. A short number is not
        // padded, so a wrong precision in the export still shows.
        out += exponent || places > static_cast<std::size_t>(digits)
                   ? fmt::format("{:.{}f}", std::stod(written), digits)
                   : written;
        from = m[1].second;
    }
    // Adds what follows the last number. If there was no match at all, this is the whole text.
    out.append(from, text.cend());
    return out;
}

// The block that starts with the header line, up to the next line of the same or less
// indentation, without its empty lines.
std::string block(const std::string& text, const std::string& header)
{
    // Only the first occurrence counts, so a header has to be specific enough not to match an
    // earlier line. An empty result means that it was not found.
    const auto at = text.find(header);
    if (at == std::string::npos)
        return "";
    // The header may begin in the middle of a line, for instance behind "const " or the
    // indentation. The real start of the line is needed to measure the indentation; on the first
    // line that is 0.
    const auto lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const auto indent = text.find_first_not_of(' ', lineStart) - lineStart;
    std::string found;
    for (auto line = lineStart; line < text.size();) {
        auto end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        const std::string content = text.substr(line, end - line);
        const auto first = content.find_first_not_of(' ');
        // A line indented no deeper than the header's belongs to the next declaration and ends the
        // block. The header's own line would meet this condition too and is therefore exempt.
        if (line != lineStart && first != std::string::npos && first <= indent)
            break;
        // The first line is taken from the header on, without what stands before it, so the block
        // begins exactly with the text the caller asked for. The other lines keep their full
        // indentation.
        if (first != std::string::npos)
            found += (found.empty() ? "" : "\n") + (line == lineStart ? text.substr(at, end - at) : content);
        line = end + 1;
    }
    // A rotated axis may hold a tiny negative rounding error, which prints as a negative zero.
    for (auto zero = found.find(": -0."); zero != std::string::npos; zero = found.find(": -0.", zero + 1)) {
        // The pattern is five characters long, so the search starts at the first decimal. If
        // nothing but zeros follows up to the line end, the minus at offset 2 is removed:
        // -0.000000 becomes 0.000000, while -0.500000 stops at the 5 and keeps its sign.
        const auto digits = found.find_first_not_of('0', zero + 5);
        if (digits == std::string::npos || found[digits] == '\n')
            found.erase(zero + 2, 1);
    }
    return found;
}

// Covers how a joint is split up: a connector in each body, or in the root for the world side, a
// model for the joint type, and a member of the root that ties the connectors together.
TEST(KynToQuarnJoints, ConnectorsChargesAndSolveTypes)
{
    TwoBodies s;
    ref_ptr<kyn::Frame> onA = new kyn::Frame, world = new kyn::Frame, fa = new kyn::Frame, fb = new kyn::Frame;
    // The square root of 0.5 is both the sine and the cosine of 45 degrees, half of the 90 degree
    // turns below; w is the last component.
    const double half = std::sqrt(0.5);
    onA->setLocalRotate(kyn::Quat(half, 0, 0, half));  // 90 degrees about x
    onA->setLocalTranslate(kyn::Vec3(1, 2, 3));
    world->setLocalRotate(kyn::Quat(0, 0, half, half));  // 90 degrees about z
    // A null second body attaches the hinge to the world, so that side's connector has no body
    // model to live in and goes to the root.
    ref_ptr<kyn::Hinge> toWorld = new kyn::Hinge(s.a.get(), onA.get(), nullptr, world.get());
    toWorld->setName("pin");
    toWorld->setSolveType(kyn::Constraint::ITERATIVE);
    ref_ptr<kyn::Hinge> between = new kyn::Hinge(s.a.get(), fa.get(), s.b.get(), fb.get());
    between->setName("knee");
    // The value 7 is none of the named solve types; the export is expected to write DIRECT for it.
    between->setSolveType(7);
    // Only the disabled joint gets an enabled line. The expected member of the pin has none.
    between->setEnable(false);
    s.assembly->add(toWorld.get());
    s.assembly->add(between.get());

    const std::string text = s.text(1);
    struct Case {
        const char* what;
        std::string header;
        std::string expected;
    };
    // Turning by 90 degrees about x takes the z axis (0, 0, 1) to (0, -1, 0) and leaves x where it
    // is, which gives the main axis and the normal of the first case.
    const Case cases[] = {
        // The main axis is the frame's z axis, the normal its x axis.
        {"a connector turned about x", "    pin_mc is Physics3D.Charges.MateConnector:",
         "    pin_mc is Physics3D.Charges.MateConnector:\n        position.x: 1.0\n        position.y: 2.0\n"
         "        position.z: 3.0\n        main_axis.x: 0.0\n        main_axis.y: -1.0\n        main_axis.z: 0.0\n"
         "        normal.x: 1.0\n        normal.y: 0.0\n        normal.z: 0.0"},
        {"a joint to the world: the world's connector first", "    pin is pin:",
         "    pin is pin:\n        charges: [this.pin_mc, a.pin_mc]\n        enable_snap: false"},
        {"a joint between bodies: the second body's connector first", "    knee is knee:",
         "    knee is knee:\n        charges: [b.knee_mc, a.knee_mc]\n        enable_snap: false\n        enabled: false"},
        {"an iterative joint", "pin is Physics3D.Interactions.Hinge:",
         "pin is Physics3D.Interactions.Hinge:\n    .kyn_solve_type: \"ITERATIVE\""},
        {"a solve type of no name", "knee is Physics3D.Interactions.Hinge:",
         "knee is Physics3D.Interactions.Hinge:\n    .kyn_solve_type: \"DIRECT\""},
    };
    // Only the beginning of each block is compared, so a case lists the lines it is about and the
    // rest of the block may follow freely.
    for (const Case& c : cases) {
        EXPECT_EQ(block(text, c.header).substr(0, c.expected.size()), c.expected) << c.what << "\n" << text;
    }
    // Body a holds pin_mc and knee_mc, body b knee_mc, the root the world side of pin.
    const std::string root = block(text, "scene is Physics3D.System:");
    // The world frame is turned by 90 degrees about z: its z axis stays (0, 0, 1) and its x axis
    // becomes (0, 1, 0), the normal expected here.
    EXPECT_TRUE(contains(root, "    pin_mc is Physics3D.Charges.MateConnector:\n        position.x: 0.0\n"
                               "        position.y: 0.0\n        position.z: 0.0\n        main_axis.x: 0.0\n"
                               "        main_axis.y: 0.0\n        main_axis.z: 1.0\n        normal.x: 0.0\n"
                               "        normal.y: 1.0\n"))
        << root;
    // Both bodies use the same connector name. This works because each connector is a member of
    // its own body and is referred to as a.knee_mc or b.knee_mc.
    EXPECT_TRUE(contains(block(text, "a is Physics3D.Bodies.RigidBody:"), "knee_mc is"));
    EXPECT_TRUE(contains(block(text, "b is Physics3D.Bodies.RigidBody:"), "knee_mc is"));
    EXPECT_FALSE(contains(block(text, "b is Physics3D.Bodies.RigidBody:"), "pin_mc"));
}

// A controller is written only if it is enabled. The kyn objects state compliance and damping, the
// model states stiffness and a damping coefficient, so most of the expected numbers are quotients.
TEST(KynToQuarnJoints, EnabledControllersOnly)
{
    TwoBodies s;
    ref_ptr<kyn::Hinge> hinge = new kyn::Hinge(s.a.get(), nullptr, s.b.get(), nullptr);
    hinge->setName("hinge");
    hinge->getLock1D()->setEnable(true);
    // Stiffness is the inverse of compliance, 1 / 1e-8 = 100000000, and the coefficient is the
    // damping over the compliance, 0.05 / 1e-8 = 5000000.
    hinge->getLock1D()->setCompliance(1e-8);
    hinge->getLock1D()->setDamping(0.05);
    hinge->getLock1D()->setPosition(0.5);
    // Compliance and damping of the range are left at their defaults. The expected stiffness of
    // 1e10 and coefficient of 333333333.333333 correspond to a compliance of 1e-10 and a damping
    // of one thirtieth.
    hinge->getRange1D()->setEnable(true);
    hinge->getRange1D()->setRange(-1, 2);
    s.assembly->add(hinge.get());
    ref_ptr<kyn::Prismatic> slider = new kyn::Prismatic(s.a.get(), nullptr, nullptr, nullptr);
    slider->setName("slider");
    slider->getMotor1D()->setEnable(true);
    slider->getMotor1D()->setSpeed(0.25);
    // The gain of a motor is the inverse of its compliance: 1 / 1e-4 = 10000.
    slider->getMotor1D()->setCompliance(1e-4);
    // Holding at zero speed adds settings that the bundle's class does not have set, so this motor
    // gets a model of its own and its member is typed by it. The damping set next gives 0.5 / 1e-4
    // = 5000 there.
    slider->getMotor1D()->setLockedAtZeroSpeed(true);
    slider->getMotor1D()->setDamping(0.5);
    s.assembly->add(slider.get());
    ref_ptr<kyn::Hinge> free = new kyn::Hinge(s.b.get(), nullptr, nullptr, nullptr);
    free->setName("free");
    free->getMotor1D()->setEnable(true);
    // The gain is 1 / 0.5 = 2. With nothing else to say, the member uses the bundle's motor class
    // directly.
    free->getMotor1D()->setCompliance(0.5);
    s.assembly->add(free.get());
    ref_ptr<kyn::Hinge> rigid = new kyn::Hinge(s.a.get(), nullptr, nullptr, nullptr);
    rigid->setName("rigid");
    rigid->getMotor1D()->setEnable(true);
    // A compliance of 0 has no finite inverse, so the largest double has to stand in for the gain.
    rigid->getMotor1D()->setCompliance(0);
    s.assembly->add(rigid.get());

    const std::string text = s.text();
    // std::to_string writes six decimals, the same as the fixed text at precision 6, so the two
    // strings can be compared directly. The rounding helper leaves such a number alone because it
    // has no more than six places.
    const std::string largest = std::to_string(std::numeric_limits<double>::max());
    EXPECT_FALSE(contains(text, "hinge_motor")) << "a disabled motor is left out";
    struct Case {
        const char* what;
        std::string header;
        std::string expected;
    };
    // A controller can show up twice: as a model at the top level with its damping, and as an
    // indented member of the root with its position, limits and charges. The four leading spaces
    // in a header select the member.
    const Case cases[] = {
        {"the spring's damping coefficient", "hinge_spring is Physics3D.Interactions.TorsionSpring:",
         "hinge_spring is Physics3D.Interactions.TorsionSpring:\n    damping becomes "
         "Physics.Interactions.Damping.MechanicalDamping:\n        damping: 5000000.000000"},
        {"the spring's member", "    hinge_spring is hinge_spring:",
         "    hinge_spring is hinge_spring:\n        angle: 0.500000\n        min_effort: Math.NEG_INF\n"
         "        max_effort: Math.INF\n        deformation.stiffness: 100000000.000000\n        charges: hinge.charges"},
        {"the range's model", "hinge_range is Physics3D.Interactions.RotationalRange:",
         "hinge_range is Physics3D.Interactions.RotationalRange:\n    damping becomes "
         "Physics.Interactions.Damping.MechanicalDamping:\n        damping: 333333333.333333\n"
         "    deformation becomes Physics.Interactions.Deformation.ElasticDeformation:\n"
         "        stiffness: 10000000000.000000"},
        {"the range's member", "    hinge_range is hinge_range:",
         "    hinge_range is hinge_range:\n        start: -1.000000\n        end: 2.000000\n"
         "        min_effort: Math.NEG_INF\n        max_effort: Math.INF\n        charges: hinge.charges"},
        {"a motor held at zero speed gets a model", "slider_motor is Physics3D.Interactions.LinearVelocityMotor:",
         "slider_motor is Physics3D.Interactions.LinearVelocityMotor:\n    zero_speed_as_spring: true\n"
         "    zero_speed_spring_damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
         "        damping: 5000.000000"},
        {"and is typed by it", "    slider_motor is slider_motor:",
         "    slider_motor is slider_motor:\n        gain: 10000.000000\n        desired_speed: 0.250000\n"
         "        min_effort: Math.NEG_INF\n        max_effort: Math.INF\n        charges: slider.charges"},
        {"a plain motor is of the bundle's class", "    free_motor is Physics3D.Interactions.RotationalVelocityMotor:",
         "    free_motor is Physics3D.Interactions.RotationalVelocityMotor:\n        gain: 2.000000\n"},
        {"a rigid motor's gain is the largest number, which loads back (an infinite gain does not)",
         "    rigid_motor is Physics3D.Interactions.RotationalVelocityMotor:",
         "    rigid_motor is Physics3D.Interactions.RotationalVelocityMotor:\n        gain: " + largest + "\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(block(text, c.header).substr(0, c.expected.size()), c.expected) << c.what << "\n" << text;
    // The newline in front ties the match to the start of a line. The indented member also
    // contains "free_motor is" and would otherwise be found.
    EXPECT_FALSE(contains(text, "\nfree_motor is")) << "no model of its own";
}

// Checks that the value of each constrained row lands on the right named axis, since the rows are
// numbered in kyn and named in the model.
TEST(KynToQuarnJoints, RowsOfEachKindInTheirAxisOrder)
{
    TwoBodies s;
    ref_ptr<kyn::Prismatic> prismatic = new kyn::Prismatic(s.a.get(), nullptr, s.b.get(), nullptr);
    prismatic->setName("slide");
    prismatic->setCompliance(1e-10);
    // One row gets a value of its own so that a mix-up would show. Row 3 must come out as
    // along_normal, with a stiffness of 1000000 where the other rows have 10000000000.
    prismatic->setCompliance(1e-6, 3);
    // The damping is the same for all rows, but the coefficient divides it by the compliance of
    // each: 0.05 / 1e-6 = 50000 for row 3 and 0.05 / 1e-10 = 500000000 for the others.
    prismatic->setDamping(0.05);
    ref_ptr<kyn::CylindricalJoint> cylindrical = new kyn::CylindricalJoint(s.a.get(), nullptr, s.b.get(), nullptr);
    cylindrical->setName("piston");
    // A cylindrical joint both slides and turns, so it has two locks. Their names carry the kind,
    // linear or torsion, because one common suffix would give two members the same name.
    cylindrical->getLock1D(kyn::Constraint2DOF::TRANSLATIONAL)->setEnable(true);
    cylindrical->getLock1D(kyn::Constraint2DOF::ROTATIONAL)->setEnable(true);
    cylindrical->setCompliance(0);
    ref_ptr<kyn::LockJoint> lock = new kyn::LockJoint(s.a.get(), nullptr, s.b.get(), nullptr);
    lock->setName("weld");
    // The casts give the braced list one element type. Without them the three pointer types differ
    // and the loop would not compile.
    for (kyn::Constraint* c : {(kyn::Constraint*)prismatic.get(), (kyn::Constraint*)cylindrical.get(), (kyn::Constraint*)lock.get()})
        s.assembly->add(c);

    const std::string text = s.text();
    EXPECT_EQ(block(text, "    damping becomes Physics3D.Interactions.Damping.PrismaticMechanicalDamping:"),
              "    damping becomes Physics3D.Interactions.Damping.PrismaticMechanicalDamping:\n"
              "        along_normal.damping: 50000.000000\n        along_cross.damping: 500000000.000000\n"
              "        around_normal.damping: 500000000.000000\n        around_cross.damping: 500000000.000000\n"
              "        around_main.damping: 500000000.000000");
    EXPECT_EQ(block(text, "    deformation becomes Physics3D.Interactions.Deformation.PrismaticElasticityDeformation:"),
              "    deformation becomes Physics3D.Interactions.Deformation.PrismaticElasticityDeformation:\n"
              "        along_normal.stiffness: 1000000.000000\n        along_cross.stiffness: 10000000000.000000\n"
              "        around_normal.stiffness: 10000000000.000000\n        around_cross.stiffness: 10000000000.000000\n"
              "        around_main.stiffness: 10000000000.000000");
    // A rigid row (compliance 0) is as stiff as a number can say: the largest finite one, which
    // loads back (an infinite stiffness is refused).
    const std::string cylinder = block(text, "piston is Physics3D.Interactions.Cylindrical:");
    const std::string largest = std::to_string(std::numeric_limits<double>::max());
    // These are the four axes the joint holds. It is free along and around the main axis, so no
    // row is expected for that one.
    for (const char* axis : {"along_normal", "along_cross", "around_normal", "around_cross"})
        EXPECT_TRUE(contains(cylinder, std::string("        ") + axis + ".stiffness: " + largest)) << axis << "\n" << cylinder;
    EXPECT_TRUE(contains(text, "    piston_linear_spring is piston_linear_spring:\n        position: 0.000000\n"));
    EXPECT_TRUE(contains(text, "    piston_torsion_spring is piston_torsion_spring:\n        angle: 0.000000\n"));
    EXPECT_TRUE(contains(text, "piston_linear_spring is Physics3D.Interactions.LinearSpring:"));
    EXPECT_TRUE(contains(text, "piston_torsion_spring is Physics3D.Interactions.TorsionSpring:"));
    // A lock joint leaves no freedom, so it also has a row around the main axis, and for the same
    // reason it has no motor, spring or range.
    const std::string weld = block(text, "weld is Physics3D.Interactions.Lock:");
    EXPECT_TRUE(contains(weld, "around_main.stiffness")) << weld;
    for (const char* controller : {"weld_motor", "weld_spring", "weld_range"})
        EXPECT_FALSE(contains(text, controller)) << "a lock has no controllers";
}

// Runs one contact material at a time through the export, then tries materials that were not
// exported and the default material, and at the end loads a text back.
TEST(KynToQuarnMaterials, MaterialsAndContactMaterials)
{
    TwoBodies s;
    kynSDK::MaterialManager* manager = s.simulation->getMaterialManager();
    // Two materials share a name, one has none, and loose is never given to the manager, so a
    // contact material can refer to something the export does not know.
    ref_ptr<kyn::Material> steel = new kyn::Material("steel"), again = new kyn::Material("steel"),
                           unnamed = new kyn::Material, loose = new kyn::Material("loose");
    steel->getBulkMaterial()->setDensity(7800);
    steel->getBulkMaterial()->setYoungsModulus(2e11);
    // The order matters: the first steel keeps its plain name and the second falls back to the
    // name with its UUID, which is also logged as a warning.
    for (kyn::Material* m : {steel.get(), again.get(), unnamed.get()})
        manager->add(m);
    ref_ptr<kynCollide::Geometry> shell = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(1, 1, 1)));
    shell->setName("shell");
    // The reference is expected again in the shape's model, as the line "material: steel".
    shell->setMaterial(steel.get());
    s.a->add(shell.get());

    // Each case varies only the friction model, the adhesion or the overlap. Its expected and
    // absent parts are searched for in the whole text, because the friction declaration stands
    // apart from the contact model.
    struct Case {
        const char* what;
        kyn::Material* second;
        double adhesion, overlap;
        kyn::FrictionModel* friction;
        std::vector<std::string> expected;  // texts of the friction declaration and contact model
        std::vector<std::string> absent;
    };
    auto* splitCone = new kyn::IterativeProjectedConeFriction(kyn::FrictionModel::SPLIT);
    auto* exactCone = new kyn::IterativeProjectedConeFriction(kyn::FrictionModel::DIRECT);
    // The exact projection decides the class here: with it a direct cone is written as
    // DryConeFriction, while the split cone without it becomes DefaultDryFriction with the
    // approximate flag.
    exactCone->setEnableDirectExactConeProjection(true);
    // Adhesion and slack are written only when they are not zero, which is why the cases with a
    // single one of them demand that the other word is absent.
    const std::vector<Case> cases = {
        {"no friction model", again.get(), 0, 0, nullptr,
         {"is Physics.Interactions.Friction.DefaultDryFriction:\n    .kyn_friction_solve_type: \"DIRECT\"\n",
          "_friction` is Physics.Interactions.Friction.DefaultDryFriction:"},
         {"adhesion", "slack", "kyn_approximate_cone_friction"}},
        {"adhesion only", again.get(), 5, 0, nullptr,
         {"    adhesion becomes Physics.Interactions.Adhesion.ConstantForceAdhesion:\n        force: 5.000000\n"},
         {"slack"}},
        {"overlap only", again.get(), 0, 0.01, nullptr,
         {"    slack becomes Physics.Interactions.Slack.ConstantDistanceSlack:\n        distance: 0.010000\n"},
         {"adhesion"}},
        {"a split cone with the approximate projection", again.get(), 0, 0, splitCone,
         {"is Physics.Interactions.Friction.DefaultDryFriction:\n    .kyn_friction_solve_type: \"SPLIT\"\n"
          "    .kyn_approximate_cone_friction: true\n"},
         {}},
        {"a direct cone with the exact projection", again.get(), 0, 0, exactCone,
         {"is Physics.Interactions.Friction.DryConeFriction:\n    .kyn_friction_solve_type: \"DIRECT\"\n\n"},
         {"kyn_approximate_cone_friction"}},
        {"a scale box is never a box", again.get(), 0, 0, new kyn::ScaleBoxFrictionModel(kyn::FrictionModel::ITERATIVE),
         {"is Physics.Interactions.Friction.DryScaleBoxFriction:\n    .kyn_friction_solve_type: \"ITERATIVE\"\n"},
         {"DryBoxFriction"}},
        {"a box", again.get(), 0, 0, new kyn::BoxFrictionModel(kyn::FrictionModel::DIRECT_AND_ITERATIVE),
         {"is Physics.Interactions.Friction.DryBoxFriction:\n    .kyn_friction_solve_type: \"DIRECT_AND_ITERATIVE\"\n"},
         {}},
        {"oriented in a body's frame", again.get(), 0, 0,
         new kyn::OrientedIterativeProjectedConeFrictionModel(s.a->getFrame(), kyn::Vec3(0, 1, 0)),
         {"is Physics3D.Interactions.Friction.BodyOrientedDryConeFriction:",
          "        coefficient: 0.400000\n        secondary_coefficient: 0.700000\n"
          "        primary_direction.x: 0.000000\n        primary_direction.y: 1.000000\n"
          "        primary_direction.z: 0.000000\n",
          // The reference is a member of the root system model: it is set where it resolves.
          "` is `", ":\n        friction.reference_body: a\n"},
         {}},
        {"oriented in a geometry's frame", again.get(), 0, 0,
         new kyn::OrientedScaleBoxFrictionModel(shell->getFrame(), kyn::Vec3(1, 0, 0)),
         {"is Physics3D.Interactions.Friction.GeometryOrientedDryScaleBoxFriction:",
          ":\n        friction.reference_geometry: a.shell\n"},
         {}},
    };
    // The contact material is added, exported and removed again within one pass, so no case sees
    // the contact material of another.
    for (const Case& c : cases) {
        ref_ptr<kyn::ContactMaterial> contact = new kyn::ContactMaterial(steel.get(), c.second);
        contact->setYoungsModulus(2);
        // The coefficient is the stiffness times the damping, 2 * 0.25 = 0.5, as expected in the
        // contact model below.
        contact->setDamping(0.25);
        contact->setAdhesion(c.adhesion, c.overlap);
        // The two directions get different coefficients so that the oriented cases can tell them
        // apart: 0.4 as the coefficient and 0.7 as the secondary one.
        contact->setFrictionCoefficient(0.4, kyn::ContactMaterial::PRIMARY_DIRECTION);
        contact->setFrictionCoefficient(0.7, kyn::ContactMaterial::SECONDARY_DIRECTION);
        contact->setFrictionModel(c.friction);
        manager->add(contact.get());
        // The capture starts right before the export, so its lines come from this export and not
        // from building the scene.
        LogCapture log;
        const std::string text = s.text();
        manager->remove(contact.get());
        EXPECT_THAT(log.texts(spdlog::level::warn),
                    ::testing::Contains("Duplicate model name detected for steel, falling back to steel_" +
                                        again->getUuid().str()));
        const std::string uuid = contact->getUuid().str();
        // The contact material has no name, so its model is named by its UUID, in backticks.
        const std::string model = block(text, "`" + uuid + "` is Physics.Interactions.SurfaceContact.Model:");
        ASSERT_FALSE(model.empty()) << c.what << "\n" << text;
        EXPECT_TRUE(contains(model, "    material_1: steel\n    material_2: `steel_" + again->getUuid().str() +
                                        "`\n    tangential_restitution: 0.000000\n    normal_restitution: 0.000000\n"))
            << model;
        EXPECT_TRUE(contains(model, "    normal_deformation becomes Physics.Interactions.SurfaceContact.PointwiseElasticity:\n"
                                    "        stiffness: 2.000000\n    damping becomes "
                                    "Physics.Interactions.Damping.MechanicalDamping:\n        damping: 0.500000\n"))
            << model;
        EXPECT_TRUE(contains(text, "    `" + uuid + "` is `" + uuid + "`")) << "the root's member";
        for (const auto& part : c.expected)
            EXPECT_TRUE(contains(text, part)) << c.what << ": " << part << "\n" << text;
        for (const auto& part : c.absent)
            EXPECT_FALSE(contains(text, part)) << c.what << ": " << part;
    }

    // At this point no contact material is left in the manager. The materials are written all the
    // same, each as a constant of the model text.
    const std::string text = s.text();
    EXPECT_TRUE(contains(text, "const steel is Physics.Charges.ElasticMaterial:\n    density: 7800.000000\n"
                               "    youngs_modulus: 200000000000.000000\n"));
    EXPECT_TRUE(contains(text, "const `" + unnamed->getUuid().str() + "` is Physics.Charges.ElasticMaterial:"));
    EXPECT_TRUE(contains(block(text, "shell is Physics3D.Charges.Box:"), "    material: steel"));

    // A contact material of a material the export did not write: error lines, nothing written.
    for (int missing : {1, 2}) {
        // The counter says how many sides refer to the material that is not exported: steel and
        // loose for 1, loose twice for 2.
        ref_ptr<kyn::ContactMaterial> contact =
            new kyn::ContactMaterial(missing == 2 ? loose.get() : steel.get(), loose.get());
        manager->add(contact.get());
        LogCapture log;
        const std::string written = s.text();
        manager->remove(contact.get());
        // The vector holds the same message once for each side that is missing, so the second
        // round expects two equal lines: both sides are looked up even after the first one failed.
        EXPECT_EQ(log.texts(spdlog::level::err),
                  std::vector<std::string>(missing, "Cannot find material loose " + loose->getUuid().str()));
        EXPECT_FALSE(contains(written, contact->getUuid().str()));
    }

    // The manager's default material is the one a contact model that leaves its material unset
    // names: that side is left unset, and the text loads with the contact material on the
    // default material again.
    ref_ptr<kyn::ContactMaterial> onDefault = new kyn::ContactMaterial(steel.get(), manager->getDefaultMaterial());
    // The name has a dot, and the model is named after the part behind it, steel_on_default.
    onDefault->setName("Scene.steel_on_default");
    manager->add(onDefault.get());
    // Body b has no geometry: it carries its mass properties for the load below.
    s.b->getMassProperties()->setAutoGenerateMask(0);
    s.b->getMassProperties()->setMass(1);
    s.b->getMassProperties()->setInertiaTensor(kyn::SPDMatrix3x3(kyn::Vec3(1, 1, 1)));
    LogCapture log;
    const std::string written = s.text();
    manager->remove(onDefault.get());
    EXPECT_THAT(log.texts(spdlog::level::err), ::testing::IsEmpty());
    const std::string model = block(written, "steel_on_default is Physics.Interactions.SurfaceContact.Model:");
    // The restitution line follows material_1 directly, which shows that no material_2 line was
    // written.
    EXPECT_TRUE(contains(model, "    material_1: steel\n    tangential_restitution:")) << written;
    EXPECT_TRUE(contains(written, "    steel_on_default is steel_on_default\n")) << "named after its own name";
    // Loading into a new simulation makes sure that the contact material found there came from the
    // text and not from the scene above.
    ref_ptr<kynSDK::Simulation> loaded = new kynSDK::Simulation;
    std::optional<Result> result;
    Testing::printedBy([&] { result = load_quarn_string(loaded.get(), written, Testing::standardBundles()); });
    EXPECT_THAT(Testing::lines(result->errors()), ::testing::IsEmpty());
    const auto& contacts = loaded->getMaterialManager()->getContactMaterials();
    // The loaded name starts with "scene", the root model's name, and no longer with the capital
    // "Scene" of the original. The material itself is compared by identity with the new manager's
    // default.
    const bool found = std::any_of(contacts.begin(), contacts.end(), [&](const auto& contact) {
        return contact->getMaterial2() == loaded->getMaterialManager()->getDefaultMaterial() &&
               contact->getName().str() == "scene.steel_on_default";
    });
    EXPECT_TRUE(found) << written;
}

// Collision groups are known by number or by name, and both kinds are written as members of the
// root, the disabled pairs before the groups they refer to.
TEST(KynToQuarnGroups, DisabledPairsAndTheirGroupsInAStableOrder)
{
    TwoBodies s;
    s.a->setName("wheel");
    ref_ptr<kynCollide::Geometry> rim = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(1, 1, 1)));
    rim->setName("rim");
    // The geometry is put into one numbered and one named group, so it has to be listed in both.
    rim->addGroup(3u);
    rim->addGroup(kyn::Name("arm.left"));
    s.a->add(rim.get());
    ref_ptr<kynCollide::Geometry> plane = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(5, 5, 1)));
    plane->setName("plane");
    plane->addGroup(7u);
    plane->addGroup(kyn::Name("a_b"));
    s.assembly->add(plane.get());
    kynCollide::Space* space = s.simulation->getSpace();
    space->setEnablePair(3u, 7u, false);
    // No geometry is in group 2, yet the pair refers to it. The group must be declared all the
    // same, with an empty list.
    space->setEnablePair(7u, 2u, false);
    space->setEnablePair(kyn::Name("arm.left"), kyn::Name("gripper"), false);
    // After the dot is replaced this pair has the same member name as the next one. The two would
    // otherwise declare one member twice.
    space->setEnablePair(kyn::Name("a.b"), kyn::Name("gripper"), false);
    space->setEnablePair(kyn::Name("a_b"), kyn::Name("gripper"), false);

    LogCapture log;
    const std::string text = s.text();
    const std::string root = block(text, "scene is Physics3D.System:");
    EXPECT_TRUE(contains(root, "    disable_collisions_id_pair_3_7 is Simulation.DisableCollisionPair:\n"
                               "        group1: collision_group_id_3\n        group2: collision_group_id_7\n"))
        << root;
    EXPECT_TRUE(contains(root, "    disable_collisions_name_pair_arm_left_gripper is Simulation.DisableCollisionPair:\n"
                               "        group1: collision_group_name_arm_left\n"
                               "        group2: collision_group_name_gripper\n"));
    // Groups once each, sorted, after the pairs.
    std::vector<std::size_t> at;
    // The " is" at the end limits the match to the declaration. Without it the group1 and group2
    // lines of the pairs would match as well.
    for (const char* group : {"collision_group_id_2 is", "collision_group_id_3 is", "collision_group_id_7 is",
                              "collision_group_name_a_b is", "collision_group_name_arm_left is",
                              "collision_group_name_gripper is"}) {
        at.push_back(root.find(group));
        EXPECT_NE(at.back(), std::string::npos) << group;
        // The first and last occurrence are the same, so the group is declared once although
        // several pairs name it.
        EXPECT_EQ(root.find(group), root.rfind(group)) << group;
    }
    // The groups are listed above in the expected order, so their positions in the text have to
    // rise.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // One of the pairs is compared with the first group, which is enough to see that it precedes
    // all of them once their order is known.
    EXPECT_LT(root.find("disable_collisions_name_pair_a_b_gripper"), at.front());
    // A geometry in a body is listed with the body in front, wheel.rim. One that hangs directly in
    // the assembly, like the plane, has only its own name.
    EXPECT_TRUE(contains(root, "    collision_group_id_3 is Simulation.CollisionGroup:\n        geometries: [wheel.rim]\n"));
    EXPECT_TRUE(contains(root, "    collision_group_id_7 is Simulation.CollisionGroup:\n        geometries: [plane]\n"));
    EXPECT_TRUE(contains(root, "    collision_group_id_2 is Simulation.CollisionGroup:\n        geometries: []\n"));
    EXPECT_TRUE(contains(root, "    collision_group_name_a_b is Simulation.CollisionGroup:\n        geometries: [plane]\n"));
    // a.b and a_b make one member name: written once, with a warning.
    EXPECT_EQ(root.find("disable_collisions_name_pair_a_b_gripper is"), root.rfind("disable_collisions_name_pair_a_b_gripper is"));
    EXPECT_THAT(log.texts(spdlog::level::warn), ::testing::Contains(::testing::HasSubstr("written once")));
    // A second export with a new mapper has to give the same text, which would fail if the order
    // of the pairs or groups changed from one run to the next.
    EXPECT_EQ(text, s.text()) << "the same scene, the same text";
}

}  // namespace
}  // namespace kyn_to_quarn_mechanism_test
