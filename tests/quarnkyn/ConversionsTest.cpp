// Model values into values of the physics layer: nothing transposed or reordered; a rotation
// that is not of unit length is the rotation it points along.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Line.h"
#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace conversions_test {
namespace {

using Quarn::Math::Matrix3x3;
using Quarn::Math::Quat;
using Quarn::Math::Vec3;

// GoogleTest builds a new fixture object for each test, so no test sees the simulation or mapper
// state that another one left behind.
class QuarnKynConversionsTest : public ::testing::Test {
protected:
    // Declared before the mapper because members are initialised in declaration order and the
    // mapper's initialiser reads this pointer.
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    QuarnToKynMapper mapper{simulation, "m"};
};

TEST_F(QuarnKynConversionsTest, VectorsScaleOnlyWhenAsked) {
    const auto v = Vec3::fromXYZ(1, -2, 3);
    // The factor multiplies each component and leaves the sign alone: 1, -2, 3 times 0.5 gives
    // 0.5, -1, 1.5.
    EXPECT_EQ(mapper.mapVec3(v, 0.5), kyn::Vec3(0.5, -1, 1.5)) << "a box size becomes half extents";
    EXPECT_EQ(mapper.mapVec3(v, 1.0), kyn::Vec3(1, -2, 3));
}

TEST_F(QuarnKynConversionsTest, QuaternionsAndMatricesKeepTheirComponents) {
    // 1 + 4 + 9 + 16 = 30 is the squared length of the quaternion below. The comparison is exact,
    // so the mapped components must round just as a division by this root does.
    const double length = std::sqrt(30.0);
    EXPECT_EQ(mapper.mapQuat(Quat::fromXYZW(1, 2, 3, 4)), kyn::Quat(1 / length, 2 / length, 3 / length, 4 / length))
        << "the rotation it points along";
    EXPECT_EQ(mapper.mapQuat(Quat::fromXYZW(0, 0, 0, 1)), kyn::Quat());
    // Unit to the rounding of its written digits: taken as written, so that such poses stay.
    const double s = 0.7071067811865476;
    // Guards the premise of the next check: the squared length of this quaternion really misses 1
    // in double arithmetic, so a mapper that compared it with 1 exactly would rescale it.
    EXPECT_NE(s * s + s * s, 1.0);
    EXPECT_EQ(mapper.mapQuat(Quat::fromXYZW(0, 0, s, s)), kyn::Quat(0, 0, s, s));
    // Of zero length it names no rotation (an error where a model writes it): none.
    EXPECT_EQ(mapper.mapQuat(Quat::fromXYZW(0, 0, 0, 0)), kyn::Quat());

    // 5 and 7 sit in mirrored places and differ, so a swap of rows and columns would show.
    const auto m = Matrix3x3::fromRowMajor(1, 5, 0, 7, 2, 0, 0, 0, 3);
    const kyn::Matrix3x3 mapped = mapper.mapMatrix3x3(m);
    EXPECT_EQ(mapped(0, 1), 5) << "not transposed";
    EXPECT_EQ(mapped(1, 0), 7);
    EXPECT_EQ(mapped, kyn::Matrix3x3(1, 5, 0, 7, 2, 0, 0, 0, 3));
}

TEST_F(QuarnKynConversionsTest, TransformsPlaceMatricesAndFrames) {
    const auto moved = Quarn::Math::AffineTransform::from(Vec3::fromXYZ(1, 2, 3), Quat::fromXYZW(0, 0, 0, 1));
    // Points are row vectors here and stand to the left of the matrix.
    EXPECT_EQ(kyn::Vec3(0, 0, 0) * mapper.mapTransform(*moved), kyn::Vec3(1, 2, 3));

    // A quarter turn about z, then the move: x goes to y, then by (1, 2, 3).
    const double s = std::sqrt(0.5);
    // (0, 0, s, s) has a half angle of 45 degrees. The turn takes (1, 0, 0) to (0, 1, 0), and the
    // move then gives (1, 3, 3); moving first would give another point.
    const auto turned = Quarn::Math::AffineTransform::from(Vec3::fromXYZ(1, 2, 3), Quat::fromXYZW(0, 0, s, s));
    const kyn::Vec3 x = kyn::Vec3(1, 0, 0) * mapper.mapTransform(*turned);
    EXPECT_NEAR(x.x(), 1, 1e-15);
    EXPECT_NEAR(x.y(), 3, 1e-15);
    EXPECT_NEAR(x.z(), 3, 1e-15);

    kyn::ref_ptr<kyn::Frame> frame = new kyn::Frame;
    mapper.mapLocalTransform(*frame, *turned);
    EXPECT_EQ(frame->getLocalTranslate(), kyn::Vec3(1, 2, 3));
    // Exact although s is a rounded root: a rotation that is unit to rounding passes through
    // unchanged.
    EXPECT_EQ(frame->getLocalRotate(), kyn::Quat(0, 0, s, s));
}

TEST_F(QuarnKynConversionsTest, LinesAndNames) {
    const kyn::Line line = mapper.mapLine(Quarn::Math::Line::fromPoints(Vec3::fromXYZ(1, 2, 3), Vec3::fromXYZ(-4, 5, 6)));
    EXPECT_EQ(line.p1(), kyn::Vec3(1, 2, 3));
    EXPECT_EQ(line.p2(), kyn::Vec3(-4, 5, 6));
    EXPECT_TRUE(mapper.mapName("").empty());
    EXPECT_EQ(mapper.mapName("arm").str(), "arm");
    // The explicit length of 8 (3 + 1 + 4) puts the NUL and the tail into the string; built from
    // the literal alone it would already end at "arm".
    EXPECT_EQ(mapper.mapName(std::string("arm\0tail", 8)).str(), "arm") << "up to the first NUL";
}

TEST_F(QuarnKynConversionsTest, AnInertiaTensorCountsAsGivenByItsDiagonal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::shared_ptr<Matrix3x3> tensor;
        bool set;
        const char* what;
    };
    // A tensor counts as set once a diagonal entry differs from zero. NaN and -1 tell this apart
    // from a test for greater than zero, and 1e-12 from one with a coarse tolerance.
    const Case cases[] = {
        {Matrix3x3::fromRowMajor(0, 0, 0, 0, 0, 0, 0, 0, 0), false, "zero"},
        {Matrix3x3::fromRowMajor(0, 1, 2, 3, 0, 4, 5, 6, 0), false, "off-diagonal only"},
        {Matrix3x3::fromRowMajor(0, 0, 0, 0, 0, 0, 0, 0, 1e-12), true, "a tiny e22"},
        {Matrix3x3::fromRowMajor(nan, 0, 0, 0, 0, 0, 0, 0, 0), true, "a NaN e00"},
        {Matrix3x3::fromRowMajor(0, 0, 0, 0, -1, 0, 0, 0, 0), true, "a negative e11"},
        {nullptr, false, "no tensor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapper.inertiaTensorIsSet(c.tensor), c.set) << c.what;
    }
}

TEST_F(QuarnKynConversionsTest, MissingValuesReadAsZeroOrIdentityWithAnErrorLine) {
    // Must exist before the calls below, since their error lines are counted at the end.
    Quarn::Testing::LogCapture log;
    EXPECT_EQ(mapper.mapVec3(nullptr, 0.5), kyn::Vec3());
    EXPECT_EQ(mapper.mapQuat(nullptr), kyn::Quat());
    EXPECT_EQ(mapper.mapMatrix3x3(nullptr), kyn::Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(mapper.mapLine(nullptr).p2(), kyn::Vec3());
    // Holds no values of its own. Five mapping calls give six lines in all, so the count is per
    // missing value and not per call.
    const Quarn::Math::AffineTransform empty;
    EXPECT_TRUE(mapper.mapTransform(empty).isIdentity());
    EXPECT_EQ(log.texts(spdlog::level::err).size(), 6u) << "one line per missing value";
}

}  // namespace
}  // namespace conversions_test
}  // namespace QuarnKyn
