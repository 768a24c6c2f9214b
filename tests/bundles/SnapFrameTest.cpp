// The snap solver's frame tree on small evaluated scenes: composing transforms along the parent
// chain, which transforms count as left at their defaults, writing frames back into the model,
// common ancestors, settledness and the frame that carries a connector.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Testing::LogCapture;
using Testing::SnapScenes::expectSameTransform;
using Testing::SnapScenes::Scene;
using Testing::SnapScenes::transformOf;
using Testing::SnapScenes::xyz;
using ::testing::ElementsAre;

// top (moved up by 10) > a (turned about z) > b (turned about x) > body (turned about y), with a
// connector on a and on the body, and a second body beside a.
const char* const kTree =
    "Scene:\n"
    "    top is Physics3D.System:\n"
    "        local_transform.position.z: 10\n"
    "        a is Physics3D.System:\n"
    "            local_transform.position: Math.Vec3.fromXYZ(1, 2, 3)\n"
    "            local_transform.rotation: Math.Quat.angleAxis(0.5, Math.Vec3.fromXYZ(0, 0, 1))\n"
    "            c is Physics3D.Charges.MateConnector\n"
    "            b is Physics3D.System:\n"
    "                local_transform.position.x: 4\n"
    "                local_transform.rotation: Math.Quat.angleAxis(0.3, Math.Vec3.fromXYZ(1, 0, 0))\n"
    "                body is Physics3D.Bodies.RigidBody:\n"
    "                    kinematics.local_transform.position.y: 2\n"
    "                    kinematics.local_transform.rotation: Math.Quat.angleAxis(0.7, Math.Vec3.fromXYZ(0, 1, 0))\n"
    "                    c is Physics3D.Charges.MateConnector\n"
    "        side is Physics3D.Bodies.RigidBody:\n"
    "            c is Physics3D.Charges.MateConnector\n";

// The frames of the given paths below the scene, entered into the solver and linked.
class FrameTree {
public:
    // Every listed path gets its frame before any linking is done, because a parent can be found
    // only among the frames already entered. An object left out of the list has no frame, which
    // the tests use to make gaps.
    FrameTree(const std::string& text, const std::vector<std::string>& paths) : scene(text) {
        for (const auto& path : paths) {
            auto object = scene.get(path);
            // The frame shares the model's own transform object, so what the solver writes through
            // the frame shows up in the scene.
            snap.m_frames.set(object.get(), std::make_shared<SnapFrame>(transformOf(*object)));
        }
        snap.linkFrames();
        snap.m_rootFrame = frame("top");
    }

    // The empty path gives a null frame, so the case tables can name "no ancestor" with a string
    // like any other row.
    std::shared_ptr<SnapFrame> frame(const std::string& path) const {
        return path.empty() ? nullptr : snap.m_frames.find(scene.get(path).get());
    }

    // Declared before the solver, so it is built first and destroyed last; the solver's frames are
    // keyed by raw addresses of objects taken from this scene.
    Scene scene;
    Snap snap;
};

FrameTree tree() {
    return FrameTree(kTree, {"top", "top.a", "top.a.b", "top.a.b.body", "top.side"});
}

// Rebuilds a frame's local transform from its position and rotation, independently of the chain
// composition under test. The frame must have a transform, since it is dereferenced unchecked.
std::shared_ptr<Math::AffineTransform> own(const std::shared_ptr<SnapFrame>& frame) {
    return Math::AffineTransform::from(frame->m_transform->position(), frame->m_transform->rotation());
}

TEST(SnapFrameTest, ParentsAndDepthsFollowTheNearestOwnerWithAFrame) {
    auto t = tree();
    EXPECT_EQ(t.frame("top")->m_parent, nullptr);
    EXPECT_EQ(t.frame("top.a.b.body")->m_parent, t.frame("top.a.b"));
    EXPECT_EQ(t.frame("top.side")->m_parent, t.frame("top"));
    // Counting starts at 0 for top, so a is 1, b is 2 and the body is 3.
    EXPECT_EQ(t.frame("top.a.b.body")->m_depth, 3);
    EXPECT_EQ(t.frame("top")->m_depth, 0);

    // Without a frame of its own, b is passed over: the body hangs below a.
    FrameTree gap(kTree, {"top", "top.a", "top.a.b.body"});
    EXPECT_EQ(gap.frame("top.a.b.body")->m_parent, gap.frame("top.a"));
    // Depth counts frames and not owners: with b skipped, the chain is top 0, a 1, body 2.
    EXPECT_EQ(gap.frame("top.a.b.body")->m_depth, 2);
}

// The expected products are built from the body outward, each parent multiplied on the left: a
// point in the body's space passes through self first, then b, then a.
TEST(SnapFrameTest, ReduceToComposesTheChainUpToTheAncestor) {
    auto t = tree();
    auto body = t.frame("top.a.b.body");
    const auto root = own(t.frame("top"));
    const auto a = own(t.frame("top.a"));
    const auto b = own(t.frame("top.a.b"));
    const auto self = own(body);
    struct Case {
        std::string ancestor;
        std::shared_ptr<Math::AffineTransform> expected;
    };
    // The ancestor's own transform is left out of the result. Reducing to top therefore omits
    // top's shift of 10 along z, while a null ancestor or a frame off the chain lets the walk run
    // past the root and take that shift in.
    const Case cases[] = {
        {"top.a.b.body", Math::AffineTransform::create()},
        {"top.a.b", self},
        {"top.a", b * self},
        {"top", a * (b * self)},
        {"", root * (a * (b * self))},          // no ancestor: the root's own transform included
        {"top.side", root * (a * (b * self))},  // not an ancestor: the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ancestor);
        expectSameTransform(body->reduceTo(t.frame(c.ancestor)), c.expected);
        expectSameTransform(body->reduceInverseTo(t.frame(c.ancestor)), c.expected->inverse());
        // Inverse times forward must cancel to the identity, which ties the two methods to each
        // other and not just to the table.
        expectSameTransform(body->reduceInverseTo(t.frame(c.ancestor)) * body->reduceTo(t.frame(c.ancestor)),
                            Math::AffineTransform::create());
    }
    // A fixed point: the body's origin lies 2 along b's turned y axis.
    auto origin = Math::Plain::transformPoint(body->reduceTo(t.frame("top.a.b")), {0, 0, 0});
    // The body's rotation leaves the zero vector where it is, so only the body's position counts,
    // and its y of 2 comes through without rounding.
    EXPECT_EQ(origin.y, 2.0);
}

// What matters is whether a component was given a value, not which value: zero writes x as 0 and
// computed yields (0, 0, 0), yet both count as placed. Dropping that distinction would let the
// solver move things the model pinned at the origin.
TEST(SnapFrameTest, OnlyTransformsTheModelLeftAtItsDefaultsAreDefault) {
    Scene scene(
        "Scene:\n"
        "    top is Physics3D.System:\n"
        "        plain is Physics3D.System\n"
        "        zero is Physics3D.System:\n"
        "            local_transform.position.x: 0\n"
        "        unit is Physics3D.System:\n"
        "            local_transform.rotation.w: 1\n"
        "        computed is Physics3D.System:\n"
        "            local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
        "        body is Physics3D.Bodies.RigidBody\n"
        "        placed is Physics3D.Bodies.RigidBody:\n"
        "            kinematics.local_transform.position.z: 1\n");
    const std::pair<std::string, bool> cases[] = {
        {"top", true},          {"top.plain", true},     {"top.zero", false}, {"top.unit", false},
        {"top.computed", false}, {"top.body", true}, {"top.placed", false},
    };
    for (const auto& [path, isDefault] : cases) {
        EXPECT_EQ(SnapFrame(transformOf(*scene.get(path))).m_defaultTransform, isDefault) << path;
    }

    // What the solver writes was computed, so a frame made over it afterwards is placed.
    auto transform = transformOf(*scene.get("top.plain"));
    // Even an identity transform counts once written. The temporary frame writes into the shared
    // transform, and a second frame over it is built to read the flag afresh.
    SnapFrame(transform).updateTransform(Math::Plain::Affine{});
    EXPECT_FALSE(SnapFrame(transform).m_defaultTransform);
    auto bodyTransform = transformOf(*scene.get("top.body"));
    // A shift by zero leaves the numbers alone but is still a write, so the body's transform stops
    // being default.
    SnapFrame(bodyTransform).translate({0, 0, 0});
    EXPECT_FALSE(SnapFrame(bodyTransform).m_defaultTransform);
}

TEST(SnapFrameTest, UpdateTransformAndTranslateWriteTheModelTransform) {
    Scene scene(
        "Scene:\n"
        "    top is Physics3D.System:\n"
        "        body is Physics3D.Bodies.RigidBody:\n"
        "            kinematics.local_transform.position: Math.Vec3.fromXYZ(1, 1, 1)\n");
    auto transform = transformOf(*scene.get("top.body"));
    SnapFrame frame(transform);
    // For a body the transform sits on its kinematics, so the frame takes its name from there and
    // not from the body.
    EXPECT_EQ(frame.name(), scene.get("top.body.kinematics")->getName());
    LogCapture log;

    auto rotation = transform->rotation();
    // The shift is added to the current position: 1 + 1 = 2, 1 - 2 = -1 and 1 + 0.5 = 1.5.
    frame.translate({1, -2, 0.5});
    EXPECT_EQ(transform->rotation(), rotation);  // the very object
    EXPECT_EQ(xyz(transform->position()), (std::vector<double>{2, -1, 1.5}));

    // This replaces the position outright instead of adding to (2, -1, 1.5). The rotation is given
    // as x, y, z, w, so (0, 0, 1, 0) is a half turn about z.
    frame.updateTransform(Math::Plain::Affine{{4, 5, 6}, {0, 0, 1, 0}});
    EXPECT_EQ(xyz(transform->position()), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(transform->rotation()->z(), 1.0);
    EXPECT_EQ(transform->rotation()->w(), 0.0);

    const std::string name = frame.name();
    // A translation logs the resulting position, not the offset, and no rotation; a full update
    // logs the position followed by the four quaternion components.
    EXPECT_THAT(log.texts(spdlog::level::trace), ElementsAre("Updating transform of " + name + ": 2 -1 1.5",
                                                             "Updating transform of " + name + ": 4 5 6 0 0 1 0"));
}

// With no transform the frame reports itself as not default, so it is treated as fixed. Both
// writing calls must return without storing or logging anything, and the chain composition has to
// accept the null transform as an identity.
TEST(SnapFrameTest, AFrameWithoutATransformIsAFixedIdentityThatIsNeverWritten) {
    SnapFrame frame(nullptr);
    EXPECT_FALSE(frame.m_defaultTransform);
    expectSameTransform(frame.localTransform(), Math::AffineTransform::create());
    LogCapture log;
    frame.updateTransform(Math::Plain::Affine{{1, 2, 3}, {}});
    frame.translate({1, 0, 0});
    EXPECT_EQ(frame.m_transform, nullptr);
    EXPECT_TRUE(log.lines().empty());
    expectSameTransform(frame.reduceInverseTo(nullptr), Math::AffineTransform::create());
}

TEST(SnapFrameTest, CommonAncestorsAreFoundByDepth) {
    auto t = tree();
    FrameTree other(kTree, {"top", "top.a"});
    struct Case {
        std::shared_ptr<SnapFrame> a, b, expected;
    };
    // Both argument orders are listed because either frame may be the deeper one. The frame of the
    // other tree has the same path as its partner but is a different object, so a match by name
    // would wrongly succeed there.
    const Case cases[] = {
        {t.frame("top.a"), t.frame("top.a.b.body"), t.frame("top.a")},     // a frame and its descendant
        {t.frame("top.a.b.body"), t.frame("top.a"), t.frame("top.a")},
        {t.frame("top.a.b.body"), t.frame("top.side"), t.frame("top")},     // different branches
        {t.frame("top.a"), t.frame("top.a"), t.frame("top.a")},
        {t.frame("top.a"), other.frame("top.a"), nullptr},                  // different trees
        {t.frame("top.a"), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is the row's
        // index, printed when a case fails.
        EXPECT_EQ(findCommonAncestor(c.a, c.b), c.expected) << &c - cases;
    }
}

TEST(SnapFrameTest, TheCommonAncestorChildFrameLiesOnTheFirstConnectorsSide) {
    auto t = tree();
    auto onA = t.scene.connector("top.a.c");
    auto onBody = t.scene.connector("top.a.b.body.c");
    auto onSide = t.scene.connector("top.side.c");
    // The nearest common ancestor here is a, and the climb from the body stops at b, the last
    // frame whose parent is a.
    EXPECT_EQ(t.snap.findCommonAncestorChildFrame(onBody, onA), t.frame("top.a.b"));
    EXPECT_EQ(t.snap.findCommonAncestorChildFrame(onBody, onSide), t.frame("top.a"));
    // Swapping the arguments of the previous call changes the answer from a to side, though the
    // common ancestor is top in both.
    EXPECT_EQ(t.snap.findCommonAncestorChildFrame(onSide, onBody), t.frame("top.side"));
    // The first connector's frame is the ancestor itself: the walk runs up to the root.
    EXPECT_EQ(t.snap.findCommonAncestorChildFrame(onA, onBody), t.frame("top"));
}

TEST(SnapFrameTest, AFrameIsSettledWhenPlacedOrExplicitAndWithoutFreeDegreesOfFreedom) {
    FrameTree t(
        "Scene:\n"
        "    top is Physics3D.System:\n"
        "        a is Physics3D.System:\n"
        "            b is Physics3D.System:\n"
        "                local_transform.position.x: 1\n",
        {"top", "top.a", "top.a.b"});
    const Snap& snap = t.snap;
    auto top = t.frame("top");
    auto a = t.frame("top.a");
    auto b = t.frame("top.a.b");

    // The check covers the frames from the first argument up to, but not including, the second.
    // Here that stretch is empty, so nothing can be unsettled.
    EXPECT_TRUE(snap.isFullySnapped(b, b));
    EXPECT_TRUE(snap.isFullySnapped(nullptr, a));
    EXPECT_TRUE(snap.isFullySnapped(b, a));   // explicit, no degrees of freedom
    EXPECT_FALSE(snap.isFullySnapped(b, top));  // a is default and not placed
    // Marking a as placed is enough to flip the previous result, because b already has an explicit
    // position and neither frame has free degrees of freedom.
    a->m_placed = true;
    EXPECT_TRUE(snap.isFullySnapped(b, top));
    EXPECT_FALSE(snap.isFullySnapped(b, nullptr));  // the root takes part too, and is default
}

TEST(SnapFrameTest, AConnectorIsCarriedByItsHolderOrItsRedirectedParent) {
    FrameTree t(
        "Scene:\n"
        "    top is Physics3D.System:\n"
        "        body is Physics3D.Bodies.RigidBody:\n"
        "            c is Physics3D.Charges.MateConnector\n"
        "        other is Physics3D.Bodies.RigidBody\n"
        "        r is Physics3D.Charges.RedirectedMateConnector:\n"
        "            redirected_parent: top.other\n"
        "        lost is Physics3D.Charges.RedirectedMateConnector\n",
        {"top", "top.body", "top.other"});
    const Snap& snap = t.snap;
    const Scene& scene = t.scene;
    auto frameOf = [&](const char* path) { return t.frame(path); };
    LogCapture log;
    EXPECT_EQ(snap.connectorFrame(scene.connector("top.body.c"), false), frameOf("top.body"));
    EXPECT_EQ(snap.connectorFrame(scene.connector("top.r"), false), frameOf("top.other"));
    // With the flag set, the redirection is ignored and the connector's holder counts: r is
    // declared in top, so top's frame is returned instead of other's.
    EXPECT_EQ(snap.connectorFrame(scene.connector("top.r"), true), frameOf("top"));
    // Successful lookups must log nothing; checking here also keeps the error list below down to
    // the three failing calls.
    EXPECT_TRUE(log.lines().empty());

    // No frame: logged as an internal error, nothing returned.
    const std::string internal = "Every mate connector must have a corresponding frame, otw implementation error.";
    // This connector names no redirected parent, so without the flag there is no frame to fall
    // back on, although its holder top has one.
    EXPECT_EQ(snap.connectorFrame(scene.connector("top.lost"), false), nullptr);
    EXPECT_EQ(snap.connectorFrame(nullptr, false), nullptr);
    // A connector made on its own has no holder, so asking for the holder's frame fails as well.
    EXPECT_EQ(snap.connectorFrame(std::make_shared<Charges::MateConnector>(), true), nullptr);
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre(internal, internal, internal));
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
