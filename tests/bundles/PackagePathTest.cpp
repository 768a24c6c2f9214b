// Package paths: a Urdf.PackagePath member rewrites the package URLs of the mesh paths in the
// Physics3D system that holds it and in that system's subsystems while the model initialises.
// Loads go through the standard registration as in the command line; the log is captured.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bundles/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "bundles/Physics3D/System.h"
#include "VehiclesTestSupport.h"
#include "bundles/StandardBundles.h"
#include "bundles/Urdf/PackagePath.h"
#include "support/LogCapture.h"

namespace Quarn::Urdf {
namespace {

using Core::Any;
using Core::Object;
using Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A rigid body that holds one mesh.
const std::string kPart =
    "Part is Physics3D.Bodies.RigidBody:\n"
    "    mesh is Physics3D.Charges.ExternalTriMeshGeometry\n";

// Loads the model (the file's last) after the part declaration; each error fails the test.
std::shared_ptr<Object> load(const std::string& text) {
    return Testing::VehiclesBundles::loadReportingErrors(kPart + text);
}

std::string meshPath(const std::shared_ptr<Object>& root, const std::string& part) {
    auto mesh = std::dynamic_pointer_cast<Physics3D::Charges::ExternalTriMeshGeometry>(root->getObject(part + ".mesh"));
    return mesh ? mesh->path() : "<no mesh at " + part + ">";
}

// Member declarations of model text, one level below `indent`.
std::string packagePath(const std::string& member, const std::string& name, const std::string& path,
                        const std::string& indent = "    ") {
    return indent + member + " is Urdf.PackagePath:\n" + indent + "    name: \"" + name + "\"\n" + indent +
           "    path: \"" + path + "\"\n";
}

std::string part(const std::string& member, const std::string& path, const std::string& indent = "    ") {
    return indent + member + " is Part:\n" + indent + "    mesh.path: \"" + path + "\"\n";
}

TEST(PackagePathTest, RewritesThePackagePrefixOnlyAndJoinsNothing) {
    struct Case {
        std::string name;
        std::string path;
        std::string before;
        std::string after;
    };
    const std::string dir = "/opt/robots/my_robot";
    const Case cases[] = {
        {"my_robot", dir, "package://my_robot/meshes/base.stl", dir + "/meshes/base.stl"},
        {"my_robot", dir, "package://my_robot/", dir + "/"},
        {"my_robot", dir, "package://my_robot_extras/arm.stl", "package://my_robot_extras/arm.stl"},
        {"my_robot", dir, "package://other/arm.stl", "package://other/arm.stl"},
        {"my_robot", dir, "meshes/base.stl", "meshes/base.stl"},
        {"my_robot", dir, "package://my_robot", "package://my_robot"},
        {"my_robot", dir, "PACKAGE://my_robot/a.stl", "PACKAGE://my_robot/a.stl"},
        {"my_robot", dir, "package://my_robot/meshes/a..b.stl", dir + "/meshes/a..b.stl"},
        {"my_robot", dir + "/", "package://my_robot/meshes/base.stl", dir + "//meshes/base.stl"},
        {"my_robot", "", "package://my_robot/meshes/base.stl", "/meshes/base.stl"},
        {"", dir, "package:///meshes/base.stl", dir + "/meshes/base.stl"},
        {"", dir, "package://my_robot/meshes/base.stl", "package://my_robot/meshes/base.stl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " -> " + c.path + ": " + c.before);
        LogCapture log;
        auto root = load("Robot is Physics3D.System:\n" + packagePath("package", c.name, c.path) + part("link", c.before));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(meshPath(root, "link"), c.after);
        EXPECT_THAT(log.texts(spdlog::level::err), IsEmpty());
        EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
    }
}

// A path inside the package that climbs out of it through ".." is kept and logged.
TEST(PackagePathTest, PathsThatLeaveThePackageAreNotRewritten) {
    for (const std::string before : {"package://my_robot/../secret.stl", "package://my_robot/meshes/../../x.stl",
                                     "package://my_robot/.."}) {
        SCOPED_TRACE(before);
        LogCapture log;
        auto root = load("Robot is Physics3D.System:\n" + packagePath("package", "my_robot", "/opt/my_robot") +
                         part("link", before) + part("other", "package://my_robot/ok.stl"));
        EXPECT_EQ(meshPath(root, "link"), before);
        EXPECT_EQ(meshPath(root, "other"), "/opt/my_robot/ok.stl");
        EXPECT_THAT(log.texts(spdlog::level::err),
                    ElementsAre("Package path " + before + " leaves package my_robot; not rewritten"));
    }
}

// Each package path acts on its own system and the subsystems below it, never above.
TEST(PackagePathTest, ReachesNestedSubsystemsButNotTheSystemsAbove) {
    LogCapture log;
    auto root = load(
        "Robot is Physics3D.System:\n" + packagePath("robot_package", "robot", "/r") +
        part("base", "package://robot/base.stl") + part("base_of_arm", "package://arm/base.stl") +
        "    loose is Physics3D.Bodies.Body:\n"
        "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
        "            path: \"package://robot/loose.stl\"\n"
        "    arm is Physics3D.System:\n" +
        packagePath("arm_package", "arm", "/a", "        ") + part("hand", "package://arm/hand.stl", "        ") +
        "        wrist is Physics3D.System:\n" + part("finger", "package://robot/finger.stl", "            ") +
        part("thumb", "package://arm/thumb.stl", "            "));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(meshPath(root, "base"), "/r/base.stl");
    EXPECT_EQ(meshPath(root, "base_of_arm"), "package://arm/base.stl");
    EXPECT_EQ(meshPath(root, "arm.hand"), "/a/hand.stl");
    EXPECT_EQ(meshPath(root, "arm.wrist.finger"), "/r/finger.stl");
    EXPECT_EQ(meshPath(root, "arm.wrist.thumb"), "/a/thumb.stl");
    // Only rigid bodies carry the meshes that are rewritten.
    EXPECT_EQ(meshPath(root, "loose"), "package://robot/loose.stl");
    EXPECT_THAT(log.texts(spdlog::level::err), IsEmpty());
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
}

TEST(PackagePathTest, AnOwnerThatIsNoPhysics3DSystemIsLoggedAndChangesNothing) {
    const std::string error =
        "When resolving URDF packagepath with name my_robot, owner of PackagePath is requried to be a "
        "Physics3D::System";
    struct Case {
        std::string what;
        std::string text;
    };
    const Case cases[] = {
        {"a plain model", "Holder:\n" + packagePath("package", "my_robot", "/opt") + part("link", "package://my_robot/a")},
        {"a Physics system", "Holder is Physics.System:\n" + packagePath("package", "my_robot", "/opt") +
                                 part("link", "package://my_robot/a")},
        {"no owner", "Package is Urdf.PackagePath:\n    name: \"my_robot\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        auto root = load(c.text);
        ASSERT_NE(root, nullptr);
        if (root->getObject("link")) {
            EXPECT_EQ(meshPath(root, "link"), "package://my_robot/a");
        }
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre(error));
    }
}

// Two package paths of one name: the one initialised first rewrites, the same one on every load
// (members initialise in the order evaluation stored them, here the later declaration first), and
// each warns once about the other.
TEST(PackagePathTest, TwoOfOneNameWarnEachAndTheFirstRewrites) {
    const std::string text = "Robot is Physics3D.System:\n" + packagePath("first", "my_robot", "/one") +
                             packagePath("second", "my_robot", "/two") + packagePath("third", "tools", "/three") +
                             part("link", "package://my_robot/a.stl");
    for (int run = 0; run < 2; ++run) {
        LogCapture log;
        auto root = load(text);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(meshPath(root, "link"), "/two/a.stl");
        EXPECT_THAT(log.texts(spdlog::level::warn),
                    ElementsAre("Package path with name my_robot was defined multiple times: Robot.first:\"/one\"",
                                "Package path with name my_robot was defined multiple times: Robot.second:\"/two\""));
    }
}

// The object tree of a system whose subsystem refers back to it.
class OwnedPackagePath : public PackagePath {
public:
    void setOwner(const std::shared_ptr<Object>& newOwner) { owner = newOwner; }
};

TEST(PackagePathTest, ASubsystemThatRefersBackToItsSystemEndsTheWalk) {
    auto registered = [](const std::string& key) {
        Core::EvaluatorContext context;
        Bundles::registerStandardBundles(&context);
        return context.findFactory(key)();
    };
    auto robot = registered("Physics3D::System");
    auto arm = registered("Physics3D::System");
    auto link = registered("Physics3D::Bodies::RigidBody");
    auto mesh = std::dynamic_pointer_cast<Physics3D::Charges::ExternalTriMeshGeometry>(
        registered("Physics3D::Charges::ExternalTriMeshGeometry"));
    mesh->setDynamic("path", Any::fromString("package://my_robot/a.stl"));
    link->setDynamic("mesh", Any::fromObject(mesh));
    arm->setDynamic("link", Any::fromObject(link));
    arm->setDynamic("up", Any::fromObject(robot));
    arm->setDynamic("self", Any::fromObject(arm));
    robot->setDynamic("arm", Any::fromObject(arm));
    auto package = std::make_shared<OwnedPackagePath>();
    package->setDynamic("name", Any::fromString("my_robot"));
    package->setDynamic("path", Any::fromString("/opt"));
    package->setOwner(robot);

    LogCapture log;
    package->onInit();
    EXPECT_EQ(mesh->path(), "/opt/a.stl");
    EXPECT_THAT(log.texts(spdlog::level::err), IsEmpty());
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());

    // The cycles are the test's own; break them so the tree is freed.
    arm->setDynamic("up", Any());
    arm->setDynamic("self", Any());
}

}  // namespace
}  // namespace Quarn::Urdf
