// The passes over a system tree: nested systems placed by their transforms, with their bodies and
// their own (bodiless) geometries in the assembly of the system that holds them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuarnKynTestSupport.h"

namespace QuarnKyn {
namespace system_passes_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;

// Each test evaluates a model text, hands the root object to the fixture's mapper and reads the
// result from two sides: the assembly tree that mapObject returns, and the mapper's own tables,
// which count over the whole tree. An assembly lists just what its system holds directly, so a
// nested system's content has to be reached through its own assembly.
class QuarnKynSystemPassesTest : public MapperTest {};

TEST_F(QuarnKynSystemPassesTest, NestedSystemsHoldTheirBodiesAndGeometriesWherePlaced) {
    const auto root = evaluate(
        "Crate is Physics3D.Bodies.RigidBody:\n"
        "    kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)\n"
        "    shell is Physics3D.Charges.Box\n"
        "\n"
        "Shelf is Physics3D.System:\n"
        "    local_transform.position: Math.Vec3.fromXYZ(1, 2, 3)\n"
        "    local_transform.rotation: Math.Quat.fromXYZW(0, 0, 1, 0)\n"
        "    crate is Crate\n"
        "    board is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(2, 1, 0.1)\n"
        "\n"
        "Store is Physics3D.System:\n"
        "    shelf is Shelf\n"
        "    crate is Crate:\n"
        "        kinematics.local_transform.position: Math.Vec3.fromXYZ(5, 0, 0)\n"
        "    floor is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(10, 10, 1)\n");
    const auto assembly = mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());

    // One body, though the tree has two: the shelf's crate is not listed here. The size is
    // asserted first because the next lines index element 0.
    ASSERT_EQ(assembly->getRigidBodies().size(), 1u);
    EXPECT_EQ(assembly->getRigidBodies()[0]->getName().str(), "Store.crate");
    // Store's own position for the crate replaces the (0, 0, 1) that the Crate model gives.
    EXPECT_EQ(assembly->getRigidBodies()[0]->getFrame()->getTranslate(), kyn::Vec3(5, 0, 0));
    ASSERT_EQ(assembly->getGeometries().size(), 1u);
    EXPECT_EQ(assembly->getGeometries()[0]->getName().str(), "Store.floor");
    EXPECT_EQ(assembly->getGeometries()[0]->getRigidBody(), nullptr);

    const auto* shelf = assembly->getAssembly(kyn::Name("Store.shelf"), false);
    ASSERT_NE(shelf, nullptr);
    ASSERT_EQ(shelf->getRigidBodies().size(), 1u);
    const auto& crate = shelf->getRigidBodies()[0];
    EXPECT_EQ(crate->getName().str(), "Store.shelf.crate");
    // Turned half about z and moved: the crate's (0, 0, 1) in the shelf is (1, 2, 4) in the world.
    EXPECT_EQ(crate->getFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 1));
    EXPECT_EQ(crate->getFrame()->getTranslate(), kyn::Vec3(1, 2, 4));
    ASSERT_EQ(shelf->getGeometries().size(), 1u);
    EXPECT_EQ(shelf->getGeometries()[0]->getName().str(), "Store.shelf.board");
    // The half turn takes the board's corner (1, 0.5, 0) to (-1, -0.5, 0), and the shelf's (1, 2,
    // 3) moves that to (0, 1.5, 3). Unlike the crate, this point lies off the z axis, so a lost
    // rotation would show.
    const kyn::Vec3 corner = shelf->getGeometries()[0]->getFrame()->transformPointToWorld(kyn::Vec3(1, 0.5, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(corner[i], kyn::Vec3(0, 1.5, 3)[i], 1e-15);
    }

    // The tables span both systems: two crates, and four geometries made up of their two shells,
    // the board and the floor.
    EXPECT_EQ(mapper.getRigidBodies().size(), 2u);
    EXPECT_EQ(mapper.getGeometries().size(), 4u);
}

// The member same refers to inner.part, so one object is reached through two systems. Inner is
// visited before Outer's own bodies and takes it; Outer's assembly stays empty and the body table
// holds one entry, not two.
TEST_F(QuarnKynSystemPassesTest, ABodyHeldByTwoSystemsIsMappedInTheFirstVisited) {
    const auto root = evaluate(
        "Inner is Physics3D.System:\n"
        "    part is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Box\n"
        "\n"
        "Outer is Physics3D.System:\n"
        "    inner is Inner\n"
        "    same is Physics3D.Bodies.RigidBody: inner.part\n");
    const auto assembly = mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    EXPECT_TRUE(assembly->getRigidBodies().empty()) << "subsystems come first";
    const auto* inner = assembly->getAssembly(kyn::Name("Outer.inner"), false);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->getRigidBodies().size(), 1u);
    EXPECT_EQ(mapper.getRigidBodies().size(), 1u);
}

}  // namespace
}  // namespace system_passes_test
}  // namespace QuarnKyn
