// `quarn simulate`: the CSV of a simulated model, its usage errors, the model's errors and the
// exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "kyn/kyn.h"
#include "support/CommandTest.h"
#include "support/GoldenFiles.h"

namespace Quarn::Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SimulateCommandTest : public CommandTest {
protected:
    // `quarn simulate FILE ARGS...` with the project's standard bundles.
    RunResult simulate(const std::string& file, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"simulate", file});
        args.insert(args.end(), {"--bundles", QuarnKyn::Testing::standardBundles()});
        return run(args);
    }
};

const std::string kUsage =
    " (usage: quarn simulate FILE|- [--model NAME] [--bundles DIR:DIR...] [--duration SECONDS] [--step SECONDS] "
    "[--every N])\n";

TEST_F(SimulateCommandTest, UsageErrorsExitTwoAndSimulateNothing) {
    write("m.quarn", "M is Physics3D.System\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"simulate"}, "quarn: simulate needs a FILE argument (or - for standard input)" + kUsage},
        {{"simulate", "m.quarn", "n.quarn"}, "quarn: simulate takes one FILE, got \"m.quarn\" and \"n.quarn\"" + kUsage},
        {{"simulate", "m.quarn", "--speed", "2"}, "quarn: unknown option --speed" + kUsage},
        {{"simulate", "m.quarn", "--duration"}, "quarn: --duration needs a value" + kUsage},
        {{"simulate", "m.quarn", "--duration", "-1"},
         "quarn: --duration needs a finite number of seconds, 0 or more, got \"-1\"" + kUsage},
        {{"simulate", "m.quarn", "--duration", "1s"},
         "quarn: --duration needs a finite number of seconds, 0 or more, got \"1s\"" + kUsage},
        {{"simulate", "m.quarn", "--duration", "inf"},
         "quarn: --duration needs a finite number of seconds, 0 or more, got \"inf\"" + kUsage},
        {{"simulate", "m.quarn", "--step", "0"},
         "quarn: --step needs a finite number of seconds, more than 0, got \"0\"" + kUsage},
        {{"simulate", "m.quarn", "--step", "nan"},
         "quarn: --step needs a finite number of seconds, more than 0, got \"nan\"" + kUsage},
        {{"simulate", "m.quarn", "--every", "0"}, "quarn: --every needs a whole number of steps, 1 or more, got \"0\"" + kUsage},
        {{"simulate", "m.quarn", "--every", "1.5"},
         "quarn: --every needs a whole number of steps, 1 or more, got \"1.5\"" + kUsage},
        {{"simulate", "m.quarn", "--duration", "1e6", "--step", "1e-6"},
         "quarn: --duration 1000000 at --step 1e-06 would take more than 1000000000 steps" + kUsage},
        {{"simulate", "missing.quarn"}, "quarn: cannot read \"missing.quarn\": No such file or directory\n"},
        {{"simulate", "m.quarn", "--bundles", "missing"},
         "quarn: cannot use bundle directory \"missing\": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), (RunResult{2, "", c.err})) << ::testing::PrintToString(c.args);
    }
}

TEST_F(SimulateCommandTest, OnlyRegularFilesAreRead) {
    write("sub/m.quarn", "M\n");
    ASSERT_EQ(::mkfifo((dir() / "fifo.quarn").c_str(), 0600), 0);
    EXPECT_EQ(simulate("fifo.quarn"), (RunResult{2, "", "quarn: cannot read \"fifo.quarn\": not a regular file\n"}));
    EXPECT_EQ(simulate("sub"), (RunResult{2, "", "quarn: cannot read \"sub\": Is a directory\n"}));
}

TEST_F(SimulateCommandTest, ModelAndMappingErrorsExitOneAndSimulateNothing) {
    write("syntax.quarn", "M is Physics3D.System:\n    x is Real: (1\n");
    write("thing.quarn", "# not a body or a system\nThing:\n    x is Real: 1\n");
    write("pairs.quarn",
          "const Steel is Physics.Charges.Material:\n"
          "    density: 7850\n"
          "Scene is Physics3D.System:\n"
          "    slab is Physics3D.Charges.Box:\n"
          "        material: Steel\n"
          "    first is Physics.Interactions.SurfaceContact.Model:\n"
          "        material_1: Steel\n"
          "        material_2: Steel\n"
          "        friction becomes Physics.Interactions.Friction.DryConeFriction\n"
          "    second is Physics.Interactions.SurfaceContact.Model:\n"
          "        material_1: Steel\n"
          "        material_2: Steel\n"
          "        friction becomes Physics.Interactions.Friction.DryConeFriction\n");
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {"thing.quarn", "thing.quarn:2:1 Expected Model to inherit one of Body, Geometry or System\n"},
        {"pairs.quarn", "pairs.quarn:10:5 Two surface contact models have the same material pair referenced\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simulate(c.file), (RunResult{1, "", c.err})) << c.file;
    }
    const RunResult syntax = simulate("syntax.quarn");
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.out, "");
    EXPECT_THAT(syntax.err, HasSubstr("\nsyntax.quarn:2:"));
    // The error line ends what the log (shown from warnings up) says on the way.
    const RunResult other = simulate("thing.quarn", {"--model", "Other"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.out, "");
    EXPECT_THAT(other.err, ::testing::EndsWith("thing.quarn:1:1 No model Other could be found\n"));
}

TEST_F(SimulateCommandTest, ARefusedTerrainIsAnErrorAtTheTerrainAndExitsOne) {
    write("terrain.quarn",
          "Site is Physics3D.System:\n"
          "    ground is Terrain.Terrain:\n"
          "        num_elements_x: 0\n");
    const RunResult result = simulate("terrain.quarn");
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::EndsWith("terrain.quarn:2:5 Terrain Site.ground of 0 x 64 heights with element "
                                                "size 0.25 refused: its element counts must be from 1 to 4096 and its "
                                                "element size positive and finite\n"));
}

// A scene file of the layer: a box on the default material, a ball of rubber, and a contact
// material between rubber and the default material.
void writeScene(const std::filesystem::path& path) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::ref_ptr<kyn::RigidBody> box = new kyn::RigidBody("box");
    box->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(0.5, 0.5, 0.5))));
    assembly->add(box.get());
    kyn::ref_ptr<kyn::Material> rubber = new kyn::Material(kyn::Name("rubber"));
    simulation->getMaterialManager()->add(rubber.get());
    kyn::ref_ptr<kyn::RigidBody> ball = new kyn::RigidBody("ball");
    kyn::ref_ptr<kynCollide::Geometry> shell = new kynCollide::Geometry(new kynCollide::Sphere(0.3));
    shell->setMaterial(rubber.get());
    ball->add(shell.get());
    ball->getFrame()->setLocalTranslate(kyn::Vec3(0, 0, 2));
    assembly->add(ball.get());
    simulation->getMaterialManager()->getOrCreateContactMaterial(rubber.get(),
                                                                 simulation->getMaterialManager()->getDefaultMaterial());
    ASSERT_TRUE(kynIO::writeFile(path.string(), simulation.get(), assembly.get()));
}

TEST_F(SimulateCommandTest, EveryCommandThatLoadsReadsAModelImportingASceneFile) {
    writeScene(dir() / "scene.kyn");
    write("top.quarn", "import \"" + (dir() / "scene.kyn").string() + "\" as Scene\n\nTop is Physics3D.System:\n"
                       "    scene is Scene\n");
    const std::string bundles = QuarnKyn::Testing::standardBundles();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"eval", "top.quarn", "--bundles", bundles},
                                                {"check", "top.quarn", "--bundles", bundles},
                                                {"simulate", "top.quarn", "--bundles", bundles, "--duration", "0.1"}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 0) << args[0] << "\n" << result;
        // The contact material of the default material is the default material's again.
        EXPECT_EQ(result.err, "") << args[0];
    }
    EXPECT_THAT(run({"simulate", "top.quarn", "--bundles", bundles, "--duration", "0"}).out,
                HasSubstr("\n0,Top.scene.ball,"));
}

TEST_F(SimulateCommandTest, ModelTextFromStandardInputIsNamedDash) {
    const auto text = write("thing.quarn", "# not a body or a system\nThing:\n    x is Real: 1\n");
    EXPECT_EQ(run({"simulate", "-", "--bundles", QuarnKyn::Testing::standardBundles()}, text),
              (RunResult{1, "", "-:2:1 Expected Model to inherit one of Body, Geometry or System\n"}));
}

using QuarnKyn::Testing::kContactHead;

// A mapping error whose rule would place it in a bundle's declaration, or nowhere, stands in the
// user's file where the object was declared (the member the error is about, for a mass or a
// tensor); the texts are the codes' own, and the errors come in the order they were reported.
TEST_F(SimulateCommandTest, MappingErrorsOfInlineMembersStandAtTheUsersText) {
    const struct {
        const char* name;
        std::string text;
        std::string err;
    } cases[] = {
        {"4 parallel connector axes",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        shape is Physics3D.Charges.Box\n"
         "        c is Physics3D.Charges.MateConnector:\n"
         "            main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "            normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [upper.c, w]\n",
         "arm.quarn:4:9 main_axis and normal in MateConnector must not be parallel\n"},
        {"5 relative mesh path",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
         "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
         "            path: \"mesh.obj\"\n",
         "arm.quarn:4:9 Path mesh.obj is not absolute\n"},
        {"6 unreadable mesh",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
         "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
         "            path: \"/nonexistent/mesh.obj\"\n",
         "arm.quarn:4:9 Invalid .obj file\n"},
        {"7 viscous friction", kContactHead + "        friction becomes Physics.Interactions.Friction.DefaultViscous\n",
         "quarn: error: KYNQuarn only supports DryFriction.\n"
         "arm.quarn:14:9 Invalid friction model\n"},
        {"9 oriented friction without its body, 14 the same pair again",
         kContactHead +
             "        friction becomes Physics3D.Interactions.Friction.BodyOrientedDryScaleBoxFriction:\n"
             "            reference_body: Lone\n"
             "    again is Physics.Interactions.SurfaceContact.Model:\n"
             "        material_1: Ice\n"
             "        material_2: Steel\n"
             "        friction becomes Physics.Interactions.Friction.DryConeFriction\n",
         "arm.quarn:14:9 Instance must be associated with a valid geometry\n"
         "arm.quarn:16:5 Two surface contact models have the same material pair referenced\n"},
        {"10 mesh index out of range",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
         "        mesh is Physics3D.Charges.TriMesh:\n"
         "            vertices: [Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0), Math.Vec3.fromXYZ(0, 1, 0)]\n"
         "            indices: [0, 1, 5]\n",
         "arm.quarn:4:9 Unknown Error with error code 10\n"},
        {"12 negative mass, 13 tensor not positive definite, then 11 no mass properties",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n"
         "    middle is Physics3D.Bodies.RigidBody:\n"
         "        shape is Physics3D.Charges.Sphere\n"
         "        inertia.mass: -1\n"
         "    lower is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, -1)\n"
         "        shape is Physics3D.Charges.Sphere\n",
         "arm.quarn:6:17 A rigid body's mass cannot be negative\n"
         "arm.quarn:8:17 A rigid body's inertia tensor must be positive definite\n"
         "arm.quarn:2:5 A rigid body without geometries must have explicit mass and inertia tensor\n"},
        {"2 at the hinge, then 15 misplaced connector",
         "Arm is Physics3D.System:\n"
         "    holder is Physics3D.Charges.Box:\n"
         "        c is Physics3D.Charges.MateConnector\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [holder.c, w]\n",
         "quarn: warning: Excluding mate Arm.hinge from SNAP, missing corresponding frame for Arm.holder\n"
         "arm.quarn:5:5 Hinge must have at least one mateconnector belonging to a RigidBody\n"
         "arm.quarn:3:9 MateConnector Arm.holder.c must be placed in a RigidBody or System\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("arm.quarn", c.text);
        const RunResult result = simulate("arm.quarn", {"--duration", "0.02"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr(":0:0 ")));
    }
}

TEST_F(SimulateCommandTest, ASystemWithoutBodiesPrintsTheHeaderAlone) {
    write("empty.quarn", "Empty is Physics3D.System\n");
    EXPECT_EQ(simulate("empty.quarn", {"--duration", "0.5"}), (RunResult{0, "time,body,x,y,z,qx,qy,qz,qw\n", ""}));
}

// One body, one second at the default step, its pose written at the start and after the 60th
// step: the header, the first and the last line.
TEST_F(SimulateCommandTest, AFallingBodyGolden) {
    const std::filesystem::path golden = std::filesystem::path(QUARN_TEST_DATA_DIR) / "golden" / "simulate";
    const RunResult result = simulate((golden / "one_body.quarn").string(), {"--every", "60"});
    ASSERT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    expectMatchesGoldenFile(golden / "one_body.csv", result.out);
}

// Each line: time, body, position, rotation.
struct Pose {
    double time = 0;
    std::string body;
    double x = 0, y = 0, z = 0;
    double qx = 0, qy = 0, qz = 0, qw = 1;
};

std::vector<Pose> poses(const std::string& csv) {
    std::vector<Pose> read;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Pose pose;
        std::string field;
        std::getline(fields, field, ',');
        pose.time = std::stod(field);
        std::getline(fields, pose.body, ',');
        for (double* value : {&pose.x, &pose.y, &pose.z, &pose.qx, &pose.qy, &pose.qz, &pose.qw}) {
            std::getline(fields, field, ',');
            *value = std::stod(field);
        }
        read.push_back(pose);
    }
    return read;
}

TEST_F(SimulateCommandTest, TheFallingBoxesComeToRestOnTheFloor) {
    const std::string example = QUARN_TEST_DATA_DIR "/../../examples/falling_boxes.quarn";
    const RunResult result = simulate(example, {"--every", "30"});
    ASSERT_EQ(result.status, 0) << result;
    const auto read = poses(result.out);
    ASSERT_EQ(read.size(), 9u);  // three boxes at 0, 0.5 and 1 s
    const double start[] = {0.5, 0.8, 1.2};
    for (int box = 0; box < 3; ++box) {
        EXPECT_EQ(read[box].time, 0);
        EXPECT_EQ(read[box].z, start[box]) << read[box].body;
        // Resting on the floor at half their height, within the contacts' give, where they fell.
        EXPECT_NEAR(read[6 + box].z, 0.2, 1e-4) << read[6 + box].body;
        EXPECT_NEAR(read[6 + box].x, read[box].x, 1e-6) << read[6 + box].body;
        EXPECT_NEAR(read[6 + box].y, read[box].y, 1e-6) << read[6 + box].body;
        EXPECT_NEAR(read[6 + box].time, 1, 1e-9);
    }
    EXPECT_EQ(read[0].body, "FallingBoxes.low");
}

TEST_F(SimulateCommandTest, EveryLinkOfATrackHasItsName) {
    const std::string example = QUARN_TEST_DATA_DIR "/../../examples/tracked_vehicle.quarn";
    const RunResult result = simulate(example, {"--duration", "0"});
    ASSERT_EQ(result.status, 0) << result;
    const auto read = poses(result.out);
    std::size_t links = 0;
    for (const auto& pose : read) {
        EXPECT_NE(pose.body, "");
        links += pose.body.find("_track_link_") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(links, 128u) << "two belts of 64 links";
    EXPECT_THAT(result.out, HasSubstr(",Vehicle.left_track_link_63,"));
}

// A placement or velocity that is NaN or infinite, or a NaN mass, refuses the model at the member
// that gave it; nothing is simulated.
TEST_F(SimulateCommandTest, NonFiniteMembersAreRefusedWhereTheyAreGiven) {
    const struct {
        std::string members;
        std::string err;
    } cases[] = {
        {"        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, Math.Functions.sqrt(-1))\n",
         "m.quarn:5:36 kinematics.local_transform.position.z of Scene.ball is NaN or infinite\n"},
        {"        kinematics:\n            linear_velocity.x: 1e308 * 10\n",
         "m.quarn:6:29 kinematics.linear_velocity.x of Scene.ball is NaN or infinite\n"},
        {"        inertia.mass: Math.Functions.sqrt(-1)\n", "m.quarn:5:17 inertia.mass of Scene.ball is NaN or infinite\n"},
    };
    for (const auto& c : cases) {
        write("m.quarn", "Scene is Physics3D.System:\n"
                         "    ball is Physics3D.Bodies.RigidBody:\n"
                         "        shape is Physics3D.Charges.Sphere\n"
                         "        kinematics.angular_velocity.z: 1\n" +
                             c.members);
        const RunResult result = simulate("m.quarn");
        EXPECT_EQ(result.status, 1) << c.members;
        EXPECT_EQ(result.out, "") << c.members;
        EXPECT_THAT(result.err, ::testing::EndsWith(c.err)) << c.members;
    }
}

// A body whose geometries give it no mass (a material of density 0), left to take its mass from
// them, is warned about at load (it then moves with mass 1 and unit inertia).
TEST_F(SimulateCommandTest, ABodyWhoseGeometryGivesNoMassIsWarnedAbout) {
    write("m.quarn", "const Foam is Physics.Charges.Material:\n"
                     "    density: 0\n"
                     "Scene is Physics3D.System:\n"
                     "    flat is Physics3D.Bodies.RigidBody:\n"
                     "        shape is Physics3D.Charges.Box:\n"
                     "            material: Foam\n");
    const RunResult result = simulate("m.quarn", {"--duration", "0.05"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.err, HasSubstr("quarn: warning: Rigid body Scene.flat gets no mass from its geometries (they "
                                      "enclose no volume or have no density): give it a mass and an inertia tensor, "
                                      "or it moves with mass 1 and unit inertia\n"));
}

// Mates, masses and values that would load and then do nothing, or the wrong thing, without a
// word: a mate whose charges all lie on one body (no joint: the body fell), a material of negative
// density (a body of mass 1, warned about as if its geometry had no volume), a geometry of a size
// that is negative or zero (it fell through the floor), a dry friction coefficient that is
// negative (no friction) or not finite, a normal restitution outside 0 to 1 (1.5 bounced a ball
// higher each time), a stiffness or damping that is negative or not finite (a rigid joint), a
// connector axis of zero length, a rotation of zero length (taken as none). Each is an error at
// the member written, naming it and its range, exit 1, nothing simulated.
TEST_F(SimulateCommandTest, MatesMassesAndValuesThatWouldFailSilentlyAreErrorsAtTheirMember) {
    const std::string bodies = "Scene is Physics3D.System:\n"
                               "    a is Physics3D.Bodies.RigidBody:\n"
                               "        shape is Physics3D.Charges.Box\n"
                               "        c is Physics3D.Charges.MateConnector\n"
                               "        d is Physics3D.Charges.MateConnector:\n"
                               "            position.x: 0.5\n"
                               "    b is Physics3D.Bodies.RigidBody:\n"
                               "        shape is Physics3D.Charges.Sphere\n"
                               "        e is Physics3D.Charges.MateConnector\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {bodies + "    hinge is Physics3D.Interactions.Hinge:\n"
                  "        charges: [a.c, a.d]\n",
         "m.quarn:11:9 A mate's charges must not all belong to one body"},
        {bodies + "    lock is Physics3D.Interactions.Lock:\n"
                  "        charges: [a.d, a.c, b.e]\n",
         "m.quarn:11:9 A mate's charges must not all belong to one body"},
        {"const Lead is Physics.Charges.Material:\n"
         "    density: -11340\n" +
             bodies + "    a.shape.material: Lead\n",
         "m.quarn:2:5 A material's density must be finite and not negative"},
        {bodies + "    b.shape.radius: -0.1\n", "m.quarn:10:13 radius is negative, zero or not finite"},
        {bodies + "    a.shape.size: Math.Vec3.fromXYZ(1, 0, 1)\n", "m.quarn:10:13 size.y is negative, zero or not finite"},
        {bodies + "    a.shape.size.z: Math.INF\n", "m.quarn:10:18 size.z is negative, zero or not finite"},
        {"Scene is Physics3D.System:\n"
         "    can is Physics3D.Bodies.RigidBody:\n"
         "        shape is Physics3D.Charges.Cylinder:\n"
         "            height: 0\n",
         "m.quarn:4:13 height is negative, zero or not finite"},
        {bodies + "    hinge is Physics3D.Interactions.Hinge:\n"
                  "        charges: [a.c, b.e]\n"
                  "        friction becomes Physics.Interactions.Friction.DryConeFriction:\n"
                  "            coefficient: -0.3\n",
         "m.quarn:13:13 friction.coefficient must be finite and not negative"},
        {kContactHead + "        friction becomes Physics.Interactions.Friction.DryBoxFriction:\n"
                        "            coefficient: Math.INF\n",
         "m.quarn:15:13 friction.coefficient must be finite and not negative"},
        {kContactHead + "        normal_restitution: 1.5\n", "m.quarn:14:9 normal_restitution must be from 0 to 1"},
        {kContactHead + "        normal_restitution: -0.1\n", "m.quarn:14:9 normal_restitution must be from 0 to 1"},
        {bodies + "    spring is Physics3D.Interactions.LinearSpring:\n"
                  "        charges: [a.c, b.e]\n"
                  "        deformation.stiffness: -200\n",
         "m.quarn:12:21 deformation.stiffness must be finite and not negative"},
        {bodies + "    spring is Physics3D.Interactions.TorsionSpring:\n"
                  "        charges: [a.c, b.e]\n"
                  "        damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
                  "            damping: -5\n",
         "m.quarn:13:13 damping.damping must be finite and not negative"},
        {bodies + "    hinge is Physics3D.Interactions.DampedElasticHinge:\n"
                  "        charges: [a.c, b.e]\n"
                  "        deformation.default_stiffness: Math.Functions.sqrt(-1)\n",
         "m.quarn:12:21 deformation.default_stiffness must be finite and not negative"},
        {bodies + "    hinge is Physics3D.Interactions.DampedElasticHinge:\n"
                  "        charges: [a.c, b.e]\n"
                  "        damping.along_main.damping: -1\n",
         "m.quarn:12:28 damping.along_main.damping must be finite and not negative"},
        // A value a bundle takes from another member stands at that member, named by it: the
        // spring a velocity motor holds at zero speed has the motor's gain as its stiffness.
        {bodies + "    hinge is Physics3D.Interactions.Hinge:\n"
                  "        charges: [a.c, b.e]\n"
                  "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
                  "        charges: hinge.charges\n"
                  "        zero_speed_as_spring: true\n"
                  "        gain: -5\n",
         "m.quarn:15:9 gain must be finite and not negative"},
        {"Drive is Physics3D.Interactions.LinearVelocityMotor:\n"
         "    zero_speed_as_spring: true\n"
         "    gain: Math.INF\n" +
             bodies +
             "    slide is Physics3D.Interactions.Prismatic:\n"
             "        charges: [a.c, b.e]\n"
             "    drive is Drive:\n"
             "        charges: slide.charges\n",
         "m.quarn:3:5 gain must be finite and not negative"},
        {bodies + "    hinge is Physics3D.Interactions.Hinge:\n"
                  "        charges: [a.c, b.e]\n"
                  "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
                  "        charges: hinge.charges\n"
                  "        zero_speed_as_spring: true\n"
                  "        zero_speed_spring_deformation.stiffness: -1\n",
         "m.quarn:15:39 zero_speed_spring_deformation.stiffness must be finite and not negative"},
        // Each number the mapping reads has a range (the table of NumericMembersTest crosses them
        // all): a gain of 0 drove the motor at its full effort whatever its speed, a contact's
        // normal stiffness of 0 let a block fall through its floor.
        {bodies + "    hinge is Physics3D.Interactions.Hinge:\n"
                  "        charges: [a.c, b.e]\n"
                  "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
                  "        charges: hinge.charges\n"
                  "        gain: 0\n",
         "m.quarn:14:9 gain must be finite and above zero"},
        {kContactHead + "        normal_deformation becomes Physics.Interactions.Deformation.ElasticDeformation:\n"
                        "            stiffness: 0\n",
         "m.quarn:15:13 normal_deformation.stiffness must be finite and above zero"},
        // A road wheel's body takes the wheel's radius as its cylinder's.
        {"Scene is Physics3D.System:\n"
         "    idler is Vehicles.Tracks.RigidCylindricalIdler:\n"
         "        radius: -0.3\n",
         "m.quarn:3:9 radius is negative, zero or not finite"},
        {bodies + "    a.c.main_axis: Math.Vec3.fromXYZ(0, 0, 0)\n"
                  "    hinge is Physics3D.Interactions.Hinge:\n"
                  "        charges: [a.c, b.e]\n",
         "m.quarn:10:9 main_axis must not be of zero length"},
        {bodies + "    b.e.normal.x: 0\n"
                  "    lock is Physics3D.Interactions.Lock:\n"
                  "        charges: [a.c, b.e]\n",
         "m.quarn:10:9 normal must not be of zero length"},
        {bodies + "    b.kinematics.local_transform.rotation.w: 0\n",
         "m.quarn:10:43 kinematics.local_transform.rotation must not be of zero length"},
        {bodies + "    a.shape.local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0, 0)\n",
         "m.quarn:10:29 local_transform.rotation must not be of zero length"},
    };
    for (const auto& c : cases) {
        write("m.quarn", c.text);
        const RunResult result = simulate("m.quarn", {"--duration", "0.05"});
        EXPECT_EQ(result.status, 1) << c.text;
        EXPECT_EQ(result.out, "") << c.text;
        EXPECT_THAT(result.err, HasSubstr(c.error + "\n")) << c.text;
        EXPECT_THAT(result.err, Not(HasSubstr("gets no mass"))) << c.text;
    }

    // One charge alone joins its body to the world; a charge beyond the two a mate joins is
    // warned about; a capsule of height 0 is a sphere.
    write("m.quarn", bodies + "    held is Physics3D.Interactions.Lock:\n"
                              "        charges: [a.c]\n"
                              "    hinge is Physics3D.Interactions.Hinge:\n"
                              "        charges: [a.d, b.e, a.c]\n"
                              "    pill is Physics3D.Bodies.RigidBody:\n"
                              "        shape is Physics3D.Charges.Capsule:\n"
                              "            height: 0\n");
    const RunResult result = simulate("m.quarn", {"--duration", "0.05"});
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.err, HasSubstr("quarn: warning: Mate Scene.hinge joins its first two charges only: Scene.a.c "
                                      "ignored\n"));
    std::vector<double> heights;
    for (const auto& pose : poses(result.out)) {
        if (pose.body == "Scene.a") {
            heights.push_back(pose.z);
        }
    }
    ASSERT_GE(heights.size(), 2u);
    EXPECT_NEAR(heights.back(), heights.front(), 1e-4) << "held to the world where it is, not fallen (0.012 m)";
}

// A mate of one charge holds its body to the world where the connector stands when the joint is
// made. The body stands away from the origin, turned, its connector off its centre: after one
// step under gravity it is where it was (the world's side at the origin made it jump 0.37 m and
// turn 48 degrees), held by a lock, or by a hinge about the vertical, which gravity does not turn.
TEST_F(SimulateCommandTest, AMateOfOneChargeHoldsItsBodyWhereItStands) {
    const std::string crate = "Scene is Physics3D.System:\n"
                              "    crate is Physics3D.Bodies.RigidBody:\n"
                              "        shape is Physics3D.Charges.Box\n"
                              "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0.2, -0.1, 0.3)\n"
                              "        kinematics.local_transform.rotation: Math.Quat.fromXYZW(0, 0, "
                              "0.38268343236508984, 0.9238795325112867)\n"
                              "        c is Physics3D.Charges.MateConnector:\n"
                              "            position: Math.Vec3.fromXYZ(0.1, 0.05, -0.2)\n";
    const std::string mates[] = {
        "            main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
        "            normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
        "    held is Physics3D.Interactions.Lock:\n"
        "        charges: [crate.c]\n",
        "    held is Physics3D.Interactions.Hinge:\n"
        "        charges: [crate.c]\n",
    };
    for (const std::string& mate : mates) {
        write("m.quarn", crate + mate);
        for (const char* step : {"0.016666666666666666", "0.001"}) {
            SCOPED_TRACE(mate + " at step " + step);
            const RunResult result = simulate("m.quarn", {"--duration", step, "--step", step});
            ASSERT_EQ(result.status, 0) << result;
            const auto read = poses(result.out);
            ASSERT_EQ(read.size(), 2u);
            const Pose &start = read[0], &next = read[1];
            // Free fall would take it g h^2 = 2.7 mm down in the longer step.
            EXPECT_NEAR(next.x, start.x, 1e-5);
            EXPECT_NEAR(next.y, start.y, 1e-5);
            EXPECT_NEAR(next.z, start.z, 1e-5);
            const double turned = next.qx * start.qx + next.qy * start.qy + next.qz * start.qz + next.qw * start.qw;
            EXPECT_GT(std::abs(turned), 1 - 1e-10) << "cos of half the angle turned";
        }
    }
}

// A rotation that is not of unit length is the rotation it points along: the simulation holds it
// normalised, and prints it so at the start.
TEST_F(SimulateCommandTest, ARotationNotOfUnitLengthIsTheRotationItPointsAlong) {
    write("m.quarn", "Thing is Physics3D.System:\n"
                     "    box is Physics3D.Bodies.RigidBody:\n"
                     "        shape is Physics3D.Charges.Box\n"
                     "        kinematics.local_transform.rotation: Math.Quat.fromXYZW(0, 0, 1, 1)\n");
    EXPECT_EQ(simulate("m.quarn", {"--duration", "0"}),
              (RunResult{0, "time,body,x,y,z,qx,qy,qz,qw\n0,Thing.box,0,0,0,0,0,0.7071067811865475,0.7071067811865475\n",
                         ""}));
}

// A step that leaves a body's pose or velocity not finite ends the run, as a step that fails
// does, naming the body and the time; the lines written before stay.
TEST_F(SimulateCommandTest, AStepThatGoesNonFiniteEndsTheRunWithExitOne) {
    write("m.quarn", "Scene is Physics3D.System:\n"
                     "    rocket is Physics3D.Bodies.RigidBody:\n"
                     "        inertia.mass: 1\n"
                     "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
                     "        kinematics.local_transform.position.x: 1.797e308\n"
                     "        kinematics.linear_velocity.x: 1e308\n");
    const RunResult result = simulate("m.quarn");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "time,body,x,y,z,qx,qy,qz,qw\n0,Scene.rocket,1.797e+308,0,0,0,0,0,1\n");
    EXPECT_EQ(result.err, "quarn: the simulation stopped at 0.016666666666666666 s (step 1): body Scene.rocket has a "
                          "position or velocity that is not finite\n");
}

// The time of a line is its step count times the step, and the last state is written also when
// the step count is no multiple of --every. A contact model that names only its two materials
// loads (with the layer's default friction): the crate rests on the floor.
TEST_F(SimulateCommandTest, TimesAreStepCountsTimesTheStepAndTheLastStateIsWritten) {
    write("m.quarn", "const Wood is Physics.Charges.Material:\n"
                     "    density: 700\n"
                     "const Stone is Physics.Charges.Material:\n"
                     "    density: 2400\n"
                     "Scene is Physics3D.System:\n"
                     "    floor is Physics3D.Charges.Box:\n"
                     "        size: Math.Vec3.fromXYZ(4, 4, 0.2)\n"
                     "        local_transform.position.z: -0.1\n"
                     "        material: Stone\n"
                     "    crate is Physics3D.Bodies.RigidBody:\n"
                     "        kinematics.local_transform.position.z: 0.2\n"
                     "        shell is Physics3D.Charges.Box:\n"
                     "            size: Math.Vec3.fromXYZ(0.4, 0.4, 0.4)\n"
                     "            material: Wood\n"
                     "    contact is Physics.Interactions.SurfaceContact.Model:\n"
                     "        material_1: Wood\n"
                     "        material_2: Stone\n");
    const RunResult result = simulate("m.quarn", {"--duration", "0.5", "--every", "20"});
    ASSERT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    const auto read = poses(result.out);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].time, 0);
    EXPECT_EQ(read[1].time, 20 * (1.0 / 60));
    EXPECT_EQ(read[2].time, 0.5);
    EXPECT_THAT(result.out, HasSubstr("\n0.5,Scene.crate,"));
    EXPECT_NEAR(read[2].z, 0.2, 1e-4);
}

// Every example that holds a system or a body simulates without an error or a warning; the
// others are for `quarn eval`.
TEST_F(SimulateCommandTest, EveryExampleSimulates) {
    const std::filesystem::path examples = std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::vector<std::string> evaluatedOnly;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".quarn") {
            continue;
        }
        const RunResult result = simulate(entry.path().string(), {"--duration", "0.25", "--every", "15"});
        if (result.status == 1 &&
            result.err.find("Expected Model to inherit one of Body, Geometry or System") != std::string::npos) {
            evaluatedOnly.push_back(entry.path().filename().string());
            continue;
        }
        EXPECT_EQ(result.status, 0) << entry.path() << '\n' << result;
        EXPECT_EQ(result.err, "") << entry.path();
        const auto read = poses(result.out);
        ASSERT_FALSE(read.empty()) << entry.path();
        EXPECT_EQ(read.back().time, 0.25) << entry.path();
        if (entry.path().filename() == "snap.quarn") {
            // The base is held and the hinges turn about the vertical: the arm stays where the
            // snap solver put it (each body's first line, then its last).
            const auto bodies = static_cast<std::size_t>(
                std::count_if(read.begin(), read.end(), [](const Pose& pose) { return pose.time == 0; }));
            for (std::size_t i = 0; i < bodies; ++i) {
                EXPECT_NEAR(read[read.size() - bodies + i].z, read[i].z, 1e-3) << read[i].body;
            }
        }
    }
    std::sort(evaluatedOnly.begin(), evaluatedOnly.end());
    EXPECT_THAT(evaluatedOnly, ::testing::ElementsAre("cart.quarn", "hello.quarn", "transforms.quarn"));
}

TEST_F(SimulateCommandTest, OutputThatCannotBeWrittenExitsTwo) {
    write("empty.quarn", "Empty is Physics3D.System\n");
    const RunResult result = run({"simulate", "empty.quarn", "--bundles", QuarnKyn::Testing::standardBundles()},
                                 "/dev/null", "/dev/full");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "quarn: cannot write standard output: No space left on device\n");
}

TEST_F(SimulateCommandTest, HelpExplainsTheCommand) {
    const RunResult help = run({"help", "simulate"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("usage: quarn simulate FILE|- [--model NAME]"));
    EXPECT_THAT(help.out, HasSubstr("time,body,x,y,z,qx,qy,qz,qw"));
    EXPECT_THAT(run({"--help"}).out, HasSubstr("\n  simulate FILE|- "));
}

}  // namespace
}  // namespace Quarn::Testing
