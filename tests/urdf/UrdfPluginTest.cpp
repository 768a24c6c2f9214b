// The URDF import plug-in in process: the builders of a conversion, the log lines of the joint
// mapping, the lock grouping, refusals, and conversions that share one plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <console_bridge/console.h>
#include <urdf_parser/urdf_parser.h>

#include "UrdfFixtures.h"
#include "bundles/Math/Vec3.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfConversion.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "quarn/urdf/UrdfReader.h"
#include "support/GoldenFiles.h"
#include "support/LogCapture.h"

namespace Quarn::Plugins::Urdf {
namespace {

using Testing::LogCapture;
using Testing::kUrdfFixtures;

// What one conversion shows: the formatted errors and the printed document ("" for none).
struct Converted {
    std::vector<std::string> errors;
    std::string text;
};

Converted convert(UrdfPlugin& plugin, const std::string& source, std::shared_ptr<Import> import = nullptr) {
    ErrorReporter reporter;
    auto document = plugin.parse(source, std::move(import), reporter);
    Converted converted;
    ErrorFormatter formatter;
    for (const auto& error : reporter) {
        converted.errors.push_back(formatter.format(*error));
    }
    if (document) {
        NodeToStringVisitor printer;
        document->accept(printer);
        converted.text = printer.getString();
        document->unbind();
    }
    return converted;
}

std::string fixture(const std::string& name) {
    return Testing::readGoldenFile(kUrdfFixtures / name);
}

std::string robot(const std::string& body) {
    return "<robot name=\"r\">\n" + body + "</robot>\n";
}

// A chain of `count` links l0 .. l{count-1}, l0 with mass, the others massless, joined by fixed joints.
std::string fixedChain(size_t count) {
    std::string text = "<robot name=\"chain\">\n<link name=\"l0\"><inertial><mass value=\"1\"/>"
                       "<inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\"/></inertial></link>\n";
    for (size_t i = 1; i < count; ++i) {
        const std::string link = "l" + std::to_string(i);
        text += "<link name=\"" + link + "\"/><joint name=\"j" + std::to_string(i) + "\" type=\"fixed\"><parent link=\"l" +
                std::to_string(i - 1) + "\"/><child link=\"" + link + "\"/></joint>\n";
    }
    return text + "</robot>\n";
}

TEST(UrdfPluginBuilders, TokensAndAssignments) {
    UrdfPlugin plugin;
    EXPECT_EQ(plugin.extensions(), std::vector<std::string>{".urdf"});
    EXPECT_TRUE(plugin.keyShouldBeSource());
    EXPECT_EQ(plugin.getPrecision(), 10);

    // Fixed text where it reads back to the same double; else the shortest text that does, which
    // the language reads (no "+" in an exponent). Rounded on request, but never to "-0".
    using Numbers = UrdfConversion::Numbers;
    struct RealCase {
        int precision;
        Numbers numbers;
        double value;
        const char* lexeme;
    };
    const RealCase reals[] = {
        {10, Numbers::Exact, 0.5, "0.5000000000"},
        {10, Numbers::Exact, -2, "-2.0000000000"},
        {10, Numbers::Exact, 123456789.25, "123456789.2500000000"},
        {10, Numbers::Exact, -0.0, "0.0000000000"},
        {10, Numbers::Exact, 1e-12, "1e-12"},
        {10, Numbers::Exact, -1e-12, "-1e-12"},
        {10, Numbers::Exact, 7.8999684e-07, "7.8999684e-07"},
        {10, Numbers::Exact, 0.123456789012, "0.123456789012"},
        {10, Numbers::Exact, 1e300, "1e300"},
        {10, Numbers::Exact, -1.5e15, "-1.5e15"},
        {10, Numbers::Exact, 0.1, "0.1000000000"},
        {3, Numbers::Exact, 0.12345, "0.12345"},
        {3, Numbers::Rounded, 0.12345, "0.123"},
        {3, Numbers::Rounded, -1, "-1.000"},
        {3, Numbers::Rounded, -0.0001, "0.000"},
        {0, Numbers::Rounded, 2.5, "2"},
        {10, Numbers::Rounded, 1e-12, "0.0000000000"},
    };
    for (const auto& c : reals) {
        EXPECT_EQ(UrdfConversion(c.precision, c.numbers).realToken(c.value), Token(TokenType::Number, c.lexeme, 0, 0))
            << c.lexeme;
    }

    const std::pair<std::string, std::string> strings[] = {
        {"", "\"\""}, {"@x", "@x"}, {"\"x", "\"x"}, {"a\\b", "\"a\\b\""}, {"a\"b", "\"a\"b\""},
    };
    for (const auto& [value, lexeme] : strings) {
        EXPECT_EQ(UrdfConversion::stringToken(value), Token(TokenType::String, lexeme, 0, 0)) << value;
    }

    auto assignment = UrdfConversion(10).realAssignment("inertia.tensor.e00", 4);
    const std::vector<Token> segments{{TokenType::Identifier, "inertia", 0, 0},
                                      {TokenType::Identifier, "tensor", 0, 0},
                                      {TokenType::Identifier, "e00", 0, 0}};
    EXPECT_EQ(assignment->getTargetSegments(), segments);
    EXPECT_EQ(assignment->getTypeModifier(), Token::None());
    EXPECT_TRUE(assignment->getTypeSegments().empty());
    auto constant = std::dynamic_pointer_cast<Constant>(assignment->getValue());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->getToken(), Token(TokenType::Number, "4.0000000000", 0, 0));
}

TEST(UrdfPluginBuilders, PrecisionAppliesToWholeConversionsAndPersists) {
    UrdfPlugin plugin;
    plugin.setPrecision(2);
    const std::string text = robot("<link name=\"a\"><collision><geometry><sphere radius=\"0.125\"/></geometry>"
                                   "</collision></link>\n");
    const std::string expected =
        "r is Robotics.Robots.Robot:\n    a is a\n"
        "    a.kinematics.local_transform.position.x: 0.00\n    a.kinematics.local_transform.position.y: 0.00\n"
        "    a.kinematics.local_transform.position.z: 0.00\n    a.kinematics.local_transform.rotation.x: 0.00\n"
        "    a.kinematics.local_transform.rotation.y: 0.00\n    a.kinematics.local_transform.rotation.z: 0.00\n"
        "    a.kinematics.local_transform.rotation.w: 1.00\n\n"
        "a is Robotics.Links.RigidLink:\n"
        "    contact_geometry becomes Physics3D.Charges.Sphere:\n"
        "        local_transform.position.x: 0.00\n        local_transform.position.y: 0.00\n"
        "        local_transform.position.z: 0.00\n        local_transform.rotation.x: 0.00\n"
        "        local_transform.rotation.y: 0.00\n        local_transform.rotation.z: 0.00\n"
        "        local_transform.rotation.w: 1.00\n        radius: 0.12\n\n\n";
    EXPECT_EQ(convert(plugin, text).text, expected);
    EXPECT_EQ(convert(plugin, text).text, expected);
}

TEST(UrdfPluginBuilders, MeshFileNamesAreAlwaysQuoted) {
    UrdfPlugin plugin;
    const auto converted = convert(plugin, robot("<link name=\"a\"><collision><geometry>"
                                                 "<mesh filename=\"@meshes/a.stl\"/></geometry></collision></link>\n"));
    EXPECT_NE(converted.text.find("        path: \"@meshes/a.stl\"\n"), std::string::npos) << converted.text;
}

TEST(UrdfPluginJoints, LogsRenamedAndSkippedJoints) {
    UrdfPlugin plugin;
    {
        LogCapture log;
        convert(plugin, fixture("odd_names.urdf"));
        EXPECT_EQ(log.texts(spdlog::level::warn),
                  std::vector<std::string>{"Joint name arm has same name as link -> renaming to `Joint arm`"});
        EXPECT_TRUE(log.texts(spdlog::level::err).empty());
    }
    {
        // A joint of a kind not taken is logged as skipped, and welds its child to its parent
        // as a fixed joint, renamed like any other when it shares a link's name.
        LogCapture log;
        convert(plugin, fixture("skipped_joints.urdf"));
        EXPECT_EQ(log.texts(spdlog::level::err),
                  (std::vector<std::string>{"Skipping unsupported joint type FloatingJoint for joint free_flight",
                                            "Skipping unsupported joint type PrismaticJoint for joint slider"}));
        EXPECT_EQ(log.texts(spdlog::level::warn),
                  (std::vector<std::string>{
                      "Link drone is welded to link rail: joint free_flight (FloatingJoint) is not imported",
                      "Link slider is welded to link rail: joint slider (PrismaticJoint) is not imported",
                      "Joint name slider has same name as link -> renaming to `Joint slider`"}));
    }
}

// Each conversion returns the joints it left out; the plug-in keeps nothing of it, so a later
// conversion on the same plug-in neither shows nor changes them.
TEST(UrdfPluginJoints, EachConversionReturnsTheJointsItLeftOut) {
    UrdfPlugin plugin;
    LogCapture log;
    ErrorReporter reporter;
    const auto skipping = plugin.convert(fixture("skipped_joints.urdf"), nullptr, reporter);
    const auto taking = plugin.convert(fixture("odd_names.urdf"), nullptr, reporter);
    EXPECT_TRUE(reporter.getErrors().empty());
    EXPECT_EQ(skipping.skippedJoints, (std::vector<std::pair<std::string, std::string>>{
                                          {"free_flight", "FloatingJoint"}, {"slider", "PrismaticJoint"}}));
    EXPECT_TRUE(taking.skippedJoints.empty());
    for (const auto* converted : {&skipping, &taking}) {
        ASSERT_TRUE(converted->document);
        converted->document->unbind();
    }
}

// The joint frames' normals: the import computes them itself, and must give the bits that the
// Math bundle's Vec3.getOrthogonalUnitVector gives, ties, zeros, signs and NaN included.
TEST(UrdfPluginJoints, OrthogonalUnitVectorMatchesTheMathBundleBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const urdf::Vector3 cases[] = {
        {0, 0, 1},      {0, 1, 0},       {1, 0, 0},         {-1, 0, 0},    {0, 0, -1},  {1, 1, 1},
        {1, 1, 0},      {0, 1, 1},       {1, 0, 1},         {-0.0, 0, 1},  {0, 0, 0},   {-0.0, -0.0, -0.0},
        {0.3, -0.4, 0.5}, {1e-300, 1e-300, 2e-300}, {1e200, -3e200, 2e200}, {nan, 0, 1}, {0, nan, 0},
        {0.7071, 0.7071, 0}, {-2, 3, -2},
    };
    for (const auto& v : cases) {
        const urdf::Vector3 local = orthogonalUnitVector(v);
        const auto bundle = Math::Vec3::fromXYZ(v.x, v.y, v.z)->getOrthogonalUnitVector();
        const double expected[] = {bundle->x(), bundle->y(), bundle->z()};
        const double got[] = {local.x, local.y, local.z};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(expected[i]))
                << "(" << v.x << ", " << v.y << ", " << v.z << ") component " << i;
        }
    }
}

// Settles the inertials of a read description and groups its links as a conversion does and returns the
// conversion's lock tables as text: "root: member member" per group, and "link->root" per lockRoots entry.
struct Locks {
    std::vector<std::string> groups;
    std::vector<std::string> roots;
};

Locks lockTables(const std::string& text) {
    const ReadUrdf read(text, UrdfPlugin::kMaxXmlDepth);
    EXPECT_TRUE(read.problems().empty());
    settleInertials(*read.model());
    UrdfConversion conversion(10);
    std::vector<urdf::LinkSharedPtr> links;
    read.model()->getLinks(links);
    conversion.groupLinks(links);
    Locks locks;
    for (const auto& [root, member] : conversion.getLockGroups()) {
        if (locks.groups.empty() || !locks.groups.back().starts_with(root->name + ":")) {
            locks.groups.push_back(root->name + ":");
        }
        locks.groups.back() += " " + member->name;
    }
    for (const auto& [link, root] : conversion.getLockRoots()) {
        locks.roots.push_back(link->name + "->" + root->name);
    }
    std::sort(locks.roots.begin(), locks.roots.end());
    return locks;
}

const std::string kMass = "<inertial><mass value=\"1\"/><inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" "
                          "izz=\"1\"/></inertial>";

std::string joint(const std::string& name, const std::string& type, const std::string& parent, const std::string& child) {
    std::string limit = type == "revolute" || type == "prismatic" ? "<limit lower=\"0\" upper=\"1\" effort=\"1\" velocity=\"1\"/>" : "";
    return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\"" +
           child + "\"/>" + limit + "</joint>\n";
}

TEST(UrdfPluginLocks, GroupsMasslessLinksWeldedByFixedJoints) {
    // base (mass) fixed to a, a fixed to b: base is the root of a then b.
    Locks locks = lockTables(robot("<link name=\"base\">" + kMass + "</link><link name=\"a\"/><link name=\"b\"/>\n" +
                                   joint("j1", "fixed", "base", "a") + joint("j2", "fixed", "a", "b")));
    EXPECT_EQ(locks.groups, std::vector<std::string>{"base: a b"});
    EXPECT_EQ(locks.roots, (std::vector<std::string>{"a->base", "b->base", "base->base"}));

    // m and n massless, fixed together, hung on a revolute joint: m (first by name) is the root.
    locks = lockTables(robot("<link name=\"base\">" + kMass + "</link><link name=\"n\"/><link name=\"m\"/>\n" +
                             joint("hinge", "revolute", "base", "n") + joint("weld", "fixed", "n", "m")));
    EXPECT_EQ(locks.groups, std::vector<std::string>{"m: n"});
    EXPECT_EQ(locks.roots, (std::vector<std::string>{"m->m", "n->m"}));

    // A massless link between two links with mass joins the group of the first by name; a
    // massless link without any fixed joint belongs to no group.
    locks = lockTables(robot("<link name=\"z\">" + kMass + "</link><link name=\"y\">" + kMass +
                             "</link><link name=\"mid\"/><link name=\"loose\"/>\n" + joint("j1", "fixed", "z", "mid") +
                             joint("j2", "fixed", "mid", "y") + joint("j3", "revolute", "y", "loose")));
    EXPECT_EQ(locks.groups, std::vector<std::string>{"y: mid"});
    EXPECT_EQ(locks.roots, (std::vector<std::string>{"mid->y", "y->y"}));
}

const std::string kZeroMass = "<inertial><mass value=\"0\"/><inertia ixx=\"0\" ixy=\"0\" ixz=\"0\" iyy=\"0\" "
                              "iyz=\"0\" izz=\"0\"/></inertial>";

TEST(UrdfPluginLocks, ZeroMassFramesJoinAndSkippedJointsWeldTheirChildIntoTheParentsGroup) {
    // A frame of mass 0 and a zero tensor is a link without an inertial: it joins the group of
    // the link it is fixed to; with mass it does not.
    Locks locks = lockTables(robot("<link name=\"base\">" + kMass + "</link><link name=\"tool0\">" + kZeroMass +
                                   "</link><link name=\"heavy\">" + kMass + "</link>\n" +
                                   joint("j1", "fixed", "base", "tool0") + joint("j2", "fixed", "base", "heavy")));
    EXPECT_EQ(locks.groups, std::vector<std::string>{"base: tool0"});

    // The child of a prismatic joint joins its parent's group, and so does the child's own group
    // (tip, fixed to it); a floating joint's child without a group of its own starts one with
    // its parent.
    locks = lockTables(robot("<link name=\"hand\">" + kMass + "</link><link name=\"tcp\"/><link name=\"finger\">" +
                             kMass + "</link><link name=\"tip\"/><link name=\"a\">" + kMass +
                             "</link><link name=\"b\">" + kMass + "</link>\n" + joint("j1", "fixed", "hand", "tcp") +
                             joint("slide", "prismatic", "hand", "finger") + joint("j2", "fixed", "finger", "tip") +
                             joint("hinge", "revolute", "hand", "a") + joint("fly", "floating", "a", "b")));
    EXPECT_EQ(locks.groups, (std::vector<std::string>{"a: b", "hand: tcp finger tip"}));
    EXPECT_EQ(locks.roots, (std::vector<std::string>{"a->a", "b->a", "finger->hand", "hand->hand", "tcp->hand",
                                                     "tip->hand"}));
}

// Fixed (or welded by a skipped joint) to its parent, a point mass joins the parent's lock group
// with a negligible tensor; on a joint that moves it keeps its zero tensor, which the load refuses.
TEST(UrdfPluginLinks, PointMassesHeldByTheirParentGetTheTensorOfAMillimetreSphereWithAWarning) {
    UrdfPlugin plugin;
    LogCapture log;
    const std::string pointMass = "<inertial><mass value=\"2\"/><inertia ixx=\"0\" ixy=\"0\" ixz=\"0\" iyy=\"0\" "
                                  "iyz=\"0\" izz=\"0\"/></inertial>";
    const auto converted = convert(
        plugin, robot("<link name=\"base\">" + kMass + "</link><link name=\"weight\">" + pointMass +
                      "</link><link name=\"shaped\">" + pointMass +
                      "<collision><geometry><sphere radius=\"0.1\"/></geometry></collision></link><link name=\"bob\">" +
                      pointMass + "</link><link name=\"slider\">" + pointMass + "</link>\n" +
                      joint("j1", "fixed", "base", "weight") + joint("j2", "fixed", "base", "shaped") +
                      joint("j3", "revolute", "base", "bob") + joint("j4", "prismatic", "base", "slider")));
    EXPECT_TRUE(converted.errors.empty());
    // 2/5 m r^2 of a 1 mm sphere of 2 kg; the shaped link's tensor is left to its geometry.
    const std::string weight = converted.text.substr(converted.text.find("weight is Robotics.Links.RigidLink"));
    EXPECT_NE(weight.find("    inertia.tensor.e00: 0.0000008000\n    inertia.tensor.e11: 0.0000008000\n    inertia.tensor.e22: 0.0000008000\n"),
              std::string::npos)
        << weight;
    const std::string shaped = converted.text.substr(converted.text.find("shaped is Robotics.Links.RigidLink"));
    EXPECT_NE(shaped.find("    inertia.tensor.e00: 0.0000000000\n"), std::string::npos) << shaped;
    const std::string bob = converted.text.substr(converted.text.find("bob is Robotics.Links.RigidLink"));
    EXPECT_NE(bob.find("    inertia.tensor.e00: 0.0000000000\n"), std::string::npos) << bob;
    // The prismatic joint is not imported: the slider is welded to the base, so held by it.
    const std::string slider = converted.text.substr(converted.text.find("slider is Robotics.Links.RigidLink"));
    EXPECT_NE(slider.find("    inertia.tensor.e00: 0.0000008000\n"), std::string::npos) << slider;
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ::testing::IsSupersetOf({"Link weight has mass 2 but no inertia tensor and no geometry: given the tensor "
                                         "of a 1 mm sphere of its mass",
                                         "Link slider has mass 2 but no inertia tensor and no geometry: given the tensor "
                                         "of a 1 mm sphere of its mass"}));
    EXPECT_THAT(log.texts(spdlog::level::warn), ::testing::Not(::testing::Contains(::testing::HasSubstr("Link bob"))));
}

TEST(UrdfPluginRobot, ARootNamedWorldIsHeldAndJointDynamicsAreNamedOnce) {
    UrdfPlugin plugin;
    LogCapture log;
    const std::string dynamics = "<dynamics damping=\"0.5\" friction=\"0\"/>";
    std::string hinge = joint("hinge", "revolute", "base", "arm");
    hinge.insert(hinge.find("</joint>"), dynamics);
    std::string wheel = joint("wheel", "continuous", "base", "rim");
    wheel.insert(wheel.find("</joint>"), "<dynamics friction=\"0.1\"/>");
    std::string still = joint("still", "revolute", "arm", "tip");
    still.insert(still.find("</joint>"), "<dynamics damping=\"0\"/>");
    const auto converted = convert(
        plugin, robot("<link name=\"world\"/><link name=\"base\">" + kMass + "</link><link name=\"arm\">" + kMass +
                      "</link><link name=\"rim\">" + kMass + "</link><link name=\"tip\">" + kMass + "</link>\n" +
                      joint("anchor", "fixed", "world", "base") + hinge + wheel + still));
    EXPECT_TRUE(converted.errors.empty());
    EXPECT_NE(converted.text.find("\n    kinematically_controlled: [world]\n"), std::string::npos) << converted.text;
    EXPECT_EQ(log.texts(spdlog::level::warn),
              std::vector<std::string>{"Robot r: the damping and friction of joints hinge, wheel are not imported"});

    // Any other root is left to the model to hold.
    const auto other = convert(plugin, robot("<link name=\"base\">" + kMass + "</link>\n"));
    EXPECT_EQ(other.text.find("kinematically_controlled"), std::string::npos) << other.text;
}

// The names made of a link or a joint stand at its element's line and column, whether the text
// is read by the plain scan or checked by expat first (a character reference sends it there).
TEST(UrdfPluginPositions, NamesOfLinksAndJointsStandAtTheirElements) {
    UrdfPlugin plugin;
    for (const std::string comment : {"<!-- plain -->", "<!-- &#233; -->"}) {
        SCOPED_TRACE(comment);
        const std::string text = "<robot name=\"r\">" + comment + "\n  <link name=\"base\">" + kMass +
                                 "</link>\n <link name=\"arm\">" + kMass + "</link>\n" +
                                 joint("hinge", "revolute", "base", "arm") + "</robot>\n";
        ErrorReporter reporter;
        auto document = plugin.parse(text, nullptr, reporter);
        ASSERT_NE(document, nullptr);
        std::map<std::string, std::pair<size_t, size_t>> places;
        for (const auto& member : document->getMembers()) {
            const auto model = std::dynamic_pointer_cast<ModelDeclaration>(member.shared());
            places[std::string(model->getNameToken().lexeme)] = {model->getNameToken().line, model->getNameToken().column};
            if (model->getNameToken().lexeme == "r") {
                for (const auto& robotMember : model->getMembers()) {
                    const auto& target = robotMember->asVarAssignment()->getTargetSegments()[0];
                    places["r." + std::string(target.lexeme)] = {target.line, target.column};
                }
            }
        }
        document->unbind();
        EXPECT_EQ(places["base"], std::make_pair(size_t{2}, size_t{3}));
        EXPECT_EQ(places["arm"], std::make_pair(size_t{3}, size_t{2}));
        EXPECT_EQ(places["r.arm"], std::make_pair(size_t{3}, size_t{2}));
        EXPECT_EQ(places["r.hinge"], std::make_pair(size_t{4}, size_t{1}));
        EXPECT_EQ(places["r"], std::make_pair(size_t{0}, size_t{0}));
    }
}

// The plain build converts a chain of 100,000 links. Under the sanitizers, where each link costs
// several times as much, an eighth of that: the conversion's time grows linearly with the chain
// (12,500, 25,000, 50,000 and 100,000 links took 4.5, 9.1, 16.4 and 28.4 s in the plain build), so
// the shorter chain exercises the same code.
#ifdef QUARN_SANITIZER_BUILD
constexpr size_t kLongChain = 12500;
#else
constexpr size_t kLongChain = 100000;
#endif

TEST(UrdfPluginLocks, LongFixedChainBecomesOneLock) {
    UrdfPlugin plugin;
    ErrorReporter reporter;
    auto document = plugin.parse(fixedChain(kLongChain), nullptr, reporter);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(reporter.getErrorCount(), 0U);
    auto robotModel = std::dynamic_pointer_cast<ModelDeclaration>(document->getMembers().front().shared());
    std::vector<std::shared_ptr<VarAssignment>> locks;
    for (const auto& member : robotModel->getMembers()) {
        auto assignment = member->asVarAssignment();
        if (assignment && !assignment->getTypeSegments().empty() &&
            assignment->getTypeSegments().back().lexeme == "KinematicLock") {
            locks.push_back(assignment);
        }
    }
    ASSERT_EQ(locks.size(), 1U);
    EXPECT_TRUE(locks[0]->getTargetSegments()[0].lexeme.starts_with("l0_l1_l2_"));
    auto bodies = std::dynamic_pointer_cast<Array>(locks[0]->getMembers().at(0)->getValue());
    ASSERT_NE(bodies, nullptr);
    EXPECT_EQ(bodies->getElements().size(), kLongChain);
    document->unbind();
}

TEST(UrdfPluginState, ConversionsOfOnePluginAreIndependent) {
    UrdfPlugin used;
    const auto first = convert(used, fixture("gripper.urdf"));
    EXPECT_TRUE(first.errors.empty());

    const auto refused = convert(used, fixture("fail_unprintable_name.urdf"));
    EXPECT_FALSE(refused.errors.empty());

    UrdfPlugin fresh;
    for (const char* name : {"arm.urdf", "gripper.urdf"}) {
        EXPECT_EQ(convert(used, fixture(name)).text, convert(fresh, fixture(name)).text) << name;
    }
}

TEST(UrdfPluginState, JointCycleBesideTheTreeIsReleased) {
    // c1 and c2 are each other's parent: urdfdom accepts them beside the root's tree and links them
    // into a cycle of shared pointers.
    const std::string text = robot("<link name=\"root\"/><link name=\"c1\"/><link name=\"c2\"/>\n" +
                                   joint("a", "fixed", "c1", "c2") + joint("b", "fixed", "c2", "c1"));
    std::weak_ptr<urdf::Link> c1;
    {
        const ReadUrdf read(text, UrdfPlugin::kMaxXmlDepth);
        ASSERT_TRUE(read.problems().empty());
        c1 = read.model()->links_.at("c1");
    }
    EXPECT_TRUE(c1.expired());
    UrdfPlugin plugin;
    EXPECT_TRUE(convert(plugin, text).errors.empty());
}

TEST(UrdfPluginRefusals, ReportedAtTheImportedPathAndNothingReachesTheConsole) {
    auto* handlerBefore = console_bridge::getOutputHandler();
    const auto levelBefore = console_bridge::getLogLevel();
    UrdfPlugin plugin;
    auto import = Import::create(Token(TokenType::String, "\"robots/bad.urdf\"", 3, 8), {}, {});
    std::string nested = "<robot name=\"r\">";
    for (int i = 0; i < 100000; ++i) {
        nested += "<a>";
    }
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"", {"robots/bad.urdf:1:1 Invalid imported file: no element found"}},
        {nested, {"robots/bad.urdf:1:206 Invalid imported file: elements nested deeper than 64 levels"}},
        {"<robot name=\"r\"><link name=\"a\"/></robot>\n<x/>",
         {"robots/bad.urdf:2:1 Invalid imported file: junk after document element"}},
        {"<robot name=\"r\"><link name=\"a\"/><link name=\"a\"/></robot>",
         {"robots/bad.urdf:1:1 Invalid imported file: link 'a' is not unique."}},
        {"<robot name=\"r\"><link name=\"a\"/><link name=\"b\"/></robot>",
         // urdfdom names no position; the refusal stands where the first element it names starts.
         {"robots/bad.urdf:1:17 Invalid imported file: Failed to find root link: Two root links found: [a] and [b]"}},
        // urdfdom would crash reporting a joint type it does not know.
        {"<robot name=\"r\"><link name=\"a\"/><link name=\"b\"/><joint name=\"j\" type=\"fixld\"><parent link=\"a\"/>"
         "<child link=\"b\"/></joint></robot>",
         {"robots/bad.urdf:1:49 Invalid imported file: joint type \"fixld\" is not one of revolute, continuous, "
          "prismatic, fixed, floating, planar"}},
        // urdfdom would print a number it cannot read through its text as a printf format.
        {"<robot name=\"r\"><link name=\"a\"><collision><origin xyz=\"1 %n%s 0\"/><geometry><box size=\"1 1 1\"/>"
         "</geometry></collision></link></robot>",
         {"robots/bad.urdf:1:43 Invalid imported file: attribute xyz of <origin> holds a '%', which no number does"}},
    };
    for (const auto& c : cases) {
        const auto converted = convert(plugin, c.text, import);
        EXPECT_EQ(converted.errors, c.errors);
        EXPECT_EQ(converted.text, "");
    }
    EXPECT_EQ(console_bridge::getOutputHandler(), handlerBefore);
    EXPECT_EQ(console_bridge::getLogLevel(), levelBefore);
}

// Texts that are not well-formed XML are refused with expat's word for the fault, where it is, also
// those that urdfdom's own XML reader would take (a foreign end tag name, a reference, a second
// root, text after the root, a byte outside ASCII).
TEST(UrdfPluginRefusals, TextsThatAreNotXmlAreRefusedWhereExpatFindsTheFault) {
    UrdfPlugin plugin;
    auto import = Import::create(Token(TokenType::String, "\"bad.urdf\"", 3, 8), {}, {});
    const std::pair<std::string, std::string> cases[] = {
        {"<robot name=\"r\"><link name=\"a\"></lnk></robot>", "1:34 Invalid imported file: mismatched tag"},
        {"<robot name=\"r\"><link name=\"a&b\"/></robot>", "1:32 Invalid imported file: not well-formed (invalid token)"},
        {"<robot name=\"r\"><link name=\"&x;\"/></robot>", "1:17 Invalid imported file: undefined entity"},
        {"<robot name=\"r\"><!-- a -- b --><link name=\"a\"/></robot>",
         "1:26 Invalid imported file: not well-formed (invalid token)"},
        {"<robot name=\"r\"><link name=\"a\x01\"/></robot>", "1:30 Invalid imported file: not well-formed (invalid token)"},
        {"<robot name=\"r\"><link name=a/></robot>", "1:28 Invalid imported file: not well-formed (invalid token)"},
        {"<robot name=\"r\"><link name=\"a\"/></robot>junk", "1:41 Invalid imported file: junk after document element"},
        {"<robot name=\"r\"><link name=\"a\" name=\"b\"/></robot>", "1:32 Invalid imported file: duplicate attribute"},
        {"<robot name=\"r\">]]><link name=\"a\"/></robot>", "1:19 Invalid imported file: not well-formed (invalid token)"},
        {"<robot name=\"r\"><link name=\"a\xff\"/></robot>", "1:30 Invalid imported file: not well-formed (invalid token)"},
        {"\n<?xml version=\"1.0\"?><robot name=\"r\"><link name=\"a\"/></robot>",
         "2:1 Invalid imported file: XML or text declaration not at start of entity"},
        {"<robot name=\"r\"><link name=\"a\"/></robot><robot name=\"s\"/>",
         "1:41 Invalid imported file: junk after document element"},
    };
    for (const auto& [text, error] : cases) {
        const auto converted = convert(plugin, text, import);
        EXPECT_EQ(converted.errors, std::vector<std::string>{"bad.urdf:" + error}) << text;
        EXPECT_EQ(converted.text, "");
    }
}

// XML that is well-formed but beyond plain markup (a declaration of another version, a character
// section, references, blanks around "=", quotes of both kinds) reads as it always did.
TEST(UrdfPluginRefusals, WellFormedXmlBeyondPlainMarkupIsRead) {
    UrdfPlugin plugin;
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a robot -->\n"
                              "<robot name=\"r\">\n  <link name='a' />\n  <link name = \"b\"></link>\n"
                              "  <joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint>\n"
                              "</robot>\n";
    const auto expected = convert(plugin, plain);
    ASSERT_TRUE(expected.errors.empty()) << expected.errors.front();
    const std::string variants[] = {
        "<?xml version=\"1.1\"?>\n<!-- a robot -->\n<robot name=\"r\">\n  <link name='a' />\n"
        "  <link name = \"b\"></link>\n  <joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
        "</joint>\n</robot>\n",
        "<robot name=\"&#114;\">\n  <link name='a' /><![CDATA[ <ignored> ]]>\n  <link name = \"b\"></link>\n"
        "  <joint name=\"j\" type=\"fi&#120;ed\"><parent link=\"a\"/><child link=\"b\"/></joint>\n</robot>\n",
    };
    for (const auto& text : variants) {
        const auto converted = convert(plugin, text);
        EXPECT_TRUE(converted.errors.empty()) << text;
        EXPECT_EQ(converted.text, expected.text) << text;
    }
}

// urdfdom returns a model for this text while logging an error: the import refuses it all the same.
TEST(UrdfPluginRefusals, ErrorsUrdfdomLogsRefuseTheTextEvenWithAModel) {
    const std::string text = fixture("fail_logged_error.urdf");
    const auto levelBefore = console_bridge::getLogLevel();
    console_bridge::setLogLevel(console_bridge::CONSOLE_BRIDGE_LOG_NONE);
    auto model = urdf::parseURDF(text);
    console_bridge::setLogLevel(levelBefore);
    ASSERT_NE(model, nullptr);
    releaseLinkTree(*model);

    UrdfPlugin plugin;
    const auto converted = convert(plugin, text);
    EXPECT_EQ(converted.errors, std::vector<std::string>{"urdf:12:7 Invalid imported file: Material [m] has malformed "
                                                         "color rgba values: Unable to parse component [red] to a "
                                                         "double (while parsing a color value)"});
    EXPECT_EQ(converted.text, "");
    EXPECT_EQ(console_bridge::getLogLevel(), levelBefore);
}

}  // namespace
}  // namespace Quarn::Plugins::Urdf
