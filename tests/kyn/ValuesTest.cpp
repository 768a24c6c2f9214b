/*
 * Pins down the conventions that the rest of the code relies on: reference counting, names and
 * ids, row-vector matrices, quaternions, Euler angles and frame hierarchies. Most checks push a
 * known vector through a transform and compare it with a result worked out by hand, within a small
 * tolerance. The frame chain test instead compares bit patterns, so there even the order of
 * multiplication and the sign of a zero count.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "kyn/kyn.h"

using namespace kyn;

namespace values_test {
namespace {

void expectNear(const Vec3& a, const Vec3& b, double tolerance = 1e-12)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// Adds one to an outside counter when destroyed, so the test can tell that the object is gone
// without touching it. The counter must outlive the object.
struct Counted : Referenced {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

TEST(KynReferences, RefPtrOwnsAndObserverPtrClearsWhenTheObjectDies)
{
    int deaths = 0;
    observer_ptr<Counted> watch;
    {
        ref_ptr<Counted> a = new Counted(&deaths);
        Counted* raw = a;  // converts to a plain pointer
        ref_ptr<Counted> b = raw;
        watch = raw;
        // Only a and b count; the observer adds no reference.
        EXPECT_EQ(a->getReferenceCount(), 2);
        a = nullptr;
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(watch.get(), raw);
        // The temporary made by lock() is gone at the end of the statement, so it does not keep
        // the object alive past the block.
        EXPECT_EQ(watch.lock().get(), raw);
    }
    // b was the last owner and went with the block, which deletes the object once and clears the
    // observer.
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(watch.get(), nullptr);
}

TEST(KynReferences, NamesUuidsAndShutdown)
{
    EXPECT_TRUE(Name(static_cast<const char*>(nullptr)).empty());
    // The length 3 is needed to get the zero byte into the std::string; the name then ends at that
    // byte.
    EXPECT_EQ(Name(std::string("a\0b", 3)).str(), "a");
    EXPECT_EQ(Name("body").str(), "body");

    UuidGenerator first, second;
    Uuid u = first.generate();
    EXPECT_NE(u, second.generate()) << "every generator draws from the one sequence of the process";
    EXPECT_EQ(u.str().size(), 36u);
    EXPECT_EQ(Uuid::fromString(u.str()), u);
    // Capital hex digits are read, but the text is written in small ones.
    EXPECT_EQ(Uuid::fromString("6B796E2D-7575-4964-8000-000000000001")->str(), "6b796e2d-7575-4964-8000-000000000001");
    // In turn: no text, one digit short, an underscore in place of a hyphen, and a last character
    // that is not a hex digit.
    for (const char* bad : {"", "6b796e2d-7575-4964-8000-00000000000", "6b796e2d_7575-4964-8000-000000000001",
                            "6b796e2d-7575-4964-8000-00000000000g"})
        EXPECT_FALSE(Uuid::fromString(bad)) << bad;
    // Character 14 opens the third group (8 digits, hyphen, 4 digits, hyphen) and holds the UUID
    // version.
    EXPECT_EQ(u.str()[14], '4');
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(first.generate().str());
    EXPECT_EQ(seen.size(), 100u);

    ref_ptr<Object> a = new Object, b = new Object;
    EXPECT_NE(a->getUuid(), b->getUuid());
    // An id can be set to one already in use; uniqueness comes from generating ids, not from a
    // check when setting them.
    b->setUuid(a->getUuid());
    EXPECT_EQ(a->getUuid().str(), b->getUuid().str());

    EXPECT_FALSE(isShutdown());
    shutdown();
    EXPECT_TRUE(isShutdown());
    // The shutdown state belongs to the process, not to an object, so it is set back here for
    // tests that run later.
    init();
    EXPECT_FALSE(isShutdown());
}

TEST(KynValues, RowVectorConvention)
{
    // A point is transformed as p·M; translation in the last row.
    AffineMatrix4x4 quarterZ;
    // A quarter turn about z takes (x, y) to (-y, x).
    quarterZ.setRotate(Quat(M_PI / 2, Vec3::Z_AXIS()));
    expectNear(quarterZ.transform3x3(Vec3(1, 0, 0)), Vec3(0, 1, 0));
    EXPECT_NEAR(quarterZ(0, 1), 1, 1e-15) << "row 0 holds the image of the x axis";

    AffineMatrix4x4 shift = AffineMatrix4x4::translate(Vec3(1, 2, 3));
    EXPECT_EQ(shift(3, 0), 1);
    EXPECT_EQ(shift(3, 2), 3);
    // A·B applies A first: rotate, then shift.
    expectNear(Vec3(1, 0, 0) * (quarterZ * shift), Vec3(1, 3, 3));
    // The other order: shifting gives (2, 2, 3), and the turn then makes it (-2, 2, 3).
    expectNear(Vec3(1, 0, 0) * (shift * quarterZ), Vec3(-2, 2, 3));
    // The translation row is ignored for directions.
    expectNear((quarterZ * shift).transform3x3(Vec3(1, 0, 0)), Vec3(0, 1, 0));

    AffineMatrix4x4 m(Quat(0.3, Vec3(1, 2, 3)), Vec3(4, -5, 6));
    AffineMatrix4x4 identity = m * m.inverse();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(identity(i, j), i == j ? 1 : 0, 1e-12);
    // A quaternion and its negative are the same rotation, so comparing elements also needs the
    // sign to come back unchanged. The axis (1, 2, 3) is not of unit length, so the constructor
    // has to normalise it for the elements to match.
    Quat back = m.getRotate(), q = Quat(0.3, Vec3(1, 2, 3));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back[i], q[i], 1e-12);
    expectNear(m.getTranslate(), Vec3(4, -5, 6));
}

TEST(KynValues, QuaternionsAndEulerAngles)
{
    // Products apply the left factor first, like the matrices.
    Quat x(M_PI / 2, Vec3::X_AXIS()), z(M_PI / 2, Vec3::Z_AXIS());
    // x takes (0, 1, 0) to (0, 0, 1), which z leaves alone; with z first the result would be (-1,
    // 0, 0).
    expectNear(Vec3(0, 1, 0) * (x * z), (Vec3(0, 1, 0) * x) * z);
    AffineMatrix4x4 mx = AffineMatrix4x4::rotate(x), mz = AffineMatrix4x4::rotate(z);
    expectNear(Vec3(0, 1, 0) * (mx * mz), Vec3(0, 1, 0) * (x * z));

    Quat onto;
    // Only directions matter: the target has length 2, yet the rotated vector keeps length 1.
    onto.setRotate(Vec3(1, 0, 0), Vec3(0, 0, 2));
    expectNear(Vec3(1, 0, 0) * onto, Vec3(0, 0, 1));
    // Opposite vectors have a zero cross product and so no unique axis. Any half turn about a
    // perpendicular will do, hence only the image is checked.
    onto.setRotate(Vec3(1, 0, 0), Vec3(-1, 0, 0));
    expectNear(Vec3(1, 0, 0) * onto, Vec3(-1, 0, 0));

    // Convention 20: roll about X, pitch about Y, yaw about Z, on fixed axes.
    EulerAngles angles(0.1, -0.2, 0.3);
    EulerAngles read(angles.getQuat(), 20);
    EXPECT_NEAR(read.x(), 0.1, 1e-12);
    EXPECT_NEAR(read.y(), -0.2, 1e-12);
    EXPECT_NEAR(read.z(), 0.3, 1e-12);
    EulerAngles yawOnly(Quat(0.5, Vec3::Z_AXIS()), 20);
    EXPECT_NEAR(yawOnly.z(), 0.5, 1e-12);
    EXPECT_NEAR(yawOnly.x(), 0, 1e-12);
    // Fixed axes: roll first, then pitch, then yaw.
    expectNear(Vec3(0, 1, 0) * EulerAngles(M_PI / 2, 0, M_PI / 2).getQuat(), Vec3(0, 0, 1));
    EXPECT_THROW(EulerAngles(Quat(), 21), std::invalid_argument);
}

TEST(KynValues, MatricesKeepTheirElements)
{
    // The last element is 10 because with 9 the rows would be linearly dependent and the matrix
    // would have no inverse; here the determinant is -3.
    Matrix3x3 m(1, 2, 3, 4, 5, 6, 7, 8, 10);
    EXPECT_EQ(m(1, 2), 6);
    // m is not symmetric: (2, 1) is 8 and (1, 2) is 6. The element is kept as given, not averaged
    // with its mirror.
    SPDMatrix3x3 spd(m);
    EXPECT_EQ(spd(2, 1), 8);
    Matrix3x3 product = m * m.inverse();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product(i, j), i == j ? 1 : 0, 1e-12);
    expectNear(Vec3(1, 0, 0) * m, Vec3(1, 2, 3));
    Line line(Vec3(1, 2, 3), Vec3(4, 5, 6));
    expectNear(line.p2(), Vec3(4, 5, 6));
    Range<double> range(-1, Infinity);
    EXPECT_TRUE(range.contains(1e300));
}

TEST(KynFrames, WorldIsLocalTimesParentWorld)
{
    ref_ptr<Frame> parent = new Frame, child = new Frame;
    parent->setLocalRotate(Quat(M_PI / 2, Vec3::Z_AXIS()));
    parent->setLocalTranslate(Vec3(10, 0, 0));
    child->setLocalTranslate(Vec3(1, 0, 0));
    EXPECT_TRUE(child->setParent(parent));
    // The local offset (1, 0, 0) is turned to (0, 1, 0) by the parent and then moved by (10, 0,
    // 0).
    expectNear(child->getTranslate(), Vec3(10, 1, 0));
    expectNear(Vec3(1, 0, 0) * child->getRotate(), Vec3(0, 1, 0));
    AffineMatrix4x4 expected = child->getLocalMatrix() * parent->getMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(child->getMatrix()(i, j), expected(i, j), 1e-15);

    // Setting the world matrix keeps the parent and adjusts the local transform.
    child->setMatrix(AffineMatrix4x4::translate(Vec3(0, 0, 5)));
    expectNear(child->getTranslate(), Vec3(0, 0, 5));
    EXPECT_EQ(child->getParent(), parent.get());

    // Cycles are refused; the parent is held weakly.
    EXPECT_FALSE(parent->setParent(child));
    EXPECT_FALSE(child->setParent(child));
    // This drops the last reference, so the parent dies; the child then counts as a root, and its
    // world transform is its local one.
    parent = nullptr;
    EXPECT_EQ(child->getParent(), nullptr);
    expectNear(child->getTranslate(), child->getLocalTranslate());

    ref_ptr<RigidBody> body = new RigidBody("b");
    EXPECT_EQ(body->getFrame()->getRigidBody(), body.get());
    // The centre-of-mass frame hangs below the body's frame but does not name the body as its own.
    EXPECT_EQ(body->getCmFrame()->getRigidBody(), nullptr);
    EXPECT_EQ(body->getCmFrame()->getParent(), body->getFrame());
    EXPECT_EQ(child->getRigidBody(), nullptr);
}

// A world matrix is the product of the local matrices from the frame up, to the last bit (the
// dynamics' results are pinned to it), and follows every way a local transform is set.
TEST(KynFrames, WorldMatrixIsTheProductOfTheChainToTheLastBit)
{
    // The chain is leaf, middle, idle, top. idle starts as the identity so that a frame which
    // moves nothing sits in the middle of it.
    ref_ptr<Frame> top = new Frame, middle = new Frame, idle = new Frame, leaf = new Frame;
    ASSERT_TRUE(middle->setParent(idle));
    ASSERT_TRUE(idle->setParent(top));
    ASSERT_TRUE(leaf->setParent(middle));
    // Multiplies from the leaf upwards, in this grouping, because floating-point products are not
    // associative in the last bit. Identity matrices are skipped since even multiplying by one can
    // change bits: a -0 element becomes +0.
    const auto expectChainProduct = [&] {
        AffineMatrix4x4 expected = leaf->getLocalMatrix();
        for (const Frame* f : {middle.get(), idle.get(), top.get()})
            if (!(f->getLocalMatrix() == AffineMatrix4x4()))
                expected = expected * f->getLocalMatrix();
        const AffineMatrix4x4 world = leaf->getMatrix();
        // Bit patterns are compared because == would take -0 and +0 as equal.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(world(i, j)), std::bit_cast<std::uint64_t>(expected(i, j)))
                    << i << ", " << j;
    };
    top->setLocalMatrix(AffineMatrix4x4(Quat(2.3, Vec3(-1, 0.2, 0.7)), Vec3(-3.5, 0.25, -1e-3)));
    middle->setLocalRotate(Quat(-0.4, Vec3(0.3, -1, 0.1)));
    middle->setLocalTranslate(Vec3(0.1, -0.2, 0.3));
    leaf->setLocalTranslate(Vec3(-0.05, 0, 0.2));
    leaf->setLocalRotate(Quat(M_PI / 2, Vec3::Y_AXIS()));
    expectChainProduct();
    // The idle frame starts to move its children, then the middle one stops.
    idle->setLocalTranslate(Vec3(0, 0, -7));
    expectChainProduct();
    // This groups the products differently, as a point carried through each matrix, so it can
    // agree only within a tolerance.
    expectNear(leaf->getTranslate(), leaf->getLocalTranslate() * middle->getLocalMatrix() * idle->getLocalMatrix() *
                                         top->getLocalMatrix());
    middle->setLocalMatrix(AffineMatrix4x4());
    expectChainProduct();
    leaf->setMatrix(AffineMatrix4x4(Quat(1, Vec3::X_AXIS()), Vec3(1, 2, 3)));
    expectNear(leaf->getTranslate(), Vec3(1, 2, 3));
    expectChainProduct();
    // Under parents that leave it in place, a frame set to a world matrix holds the product with
    // their inverse to the bit too (a −0 of the world matrix becomes +0 there).
    ref_ptr<Frame> holder = new Frame, held = new Frame;
    ASSERT_TRUE(holder->setParent(idle));
    ASSERT_TRUE(held->setParent(holder));
    // With top and idle reset and holder never moved, each frame above held is the identity.
    top->setLocalMatrix(AffineMatrix4x4());
    idle->setLocalMatrix(AffineMatrix4x4());
    for (const AffineMatrix4x4& world : {AffineMatrix4x4(Quat(0.9, Vec3(0.2, -1, 0.4)), Vec3(-0.0, 2.5, -1e-7)),
                                         AffineMatrix4x4(Quat(M_PI / 2, Vec3::Z_AXIS()), Vec3(0.0, -0.0, 4))}) {
        held->setMatrix(world);
        const AffineMatrix4x4 expected = world * holder->getMatrix().inverse();
        // Both sides are rebuilt from a rotation and a translation by the same constructor, so a
        // difference in bits can only come from those two values.
        const AffineMatrix4x4 local = AffineMatrix4x4(held->getLocalRotate(), held->getLocalTranslate());
        const AffineMatrix4x4 general = AffineMatrix4x4(expected.getRotate(), expected.getTranslate());
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(local(i, j)), std::bit_cast<std::uint64_t>(general(i, j)))
                    << i << ", " << j;
    }
}

TEST(KynFrames, VelocityRotatedIntoWorldAndProductsOfLocalTransforms)
{
    // A body velocity (1, 0, 0) given in a frame turned 90° about z is (0, 1, 0) in world.
    AffineMatrix4x4 m = AffineMatrix4x4::rotate(Quat(M_PI / 2, Vec3::Z_AXIS()));
    expectNear(m.transform3x3(Vec3(1, 0, 0)), Vec3(0, 1, 0));
    // A cup transform applied before a body's transform: cup · body.
    ref_ptr<RigidBody> body = new RigidBody;
    body->setLocalTransform(AffineMatrix4x4::translate(Vec3(0, 0, 1)));
    AffineMatrix4x4 cup(Quat(M_PI / 2, Vec3::X_AXIS()), Vec3(0, 1, 0));
    // The body's origin goes through cup first, to (0, 1, 0), and then up by 1 to (0, 1, 1). The
    // other order would bring it back to the origin.
    body->setLocalTransform(cup * body->getLocalTransform());
    expectNear(body->getPosition(), Vec3(0, 1, 1));
    expectNear(Vec3(0, 1, 0) * body->getRotation(), Vec3(0, 0, 1));
}

}  // namespace
}  // namespace values_test
