// Pictures of an example drawn off screen. They need an X display (./test runs the tests under
// xvfb-run when it can); without one the test is skipped with the reason.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <osg/Image>
#include <osgDB/ReadFile>

#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/QuarnKynTestSupport.h"
#include "quarnkyn/viewer/ModelScene.h"

namespace QuarnKyn::Testing {
namespace {

// How many pixels of the two pictures differ, and whether the first has more than one colour.
struct Compared {
    int differing = 0;
    bool varied = false;
};

Compared compare(const osg::Image& first, const osg::Image& second) {
    Compared result;
    const unsigned char* a = first.data();
    const unsigned char* b = second.data();
    const unsigned pixelBytes = first.getPixelSizeInBits() / 8;
    const std::size_t bytes = std::size_t(first.s()) * first.t() * pixelBytes;
    for (std::size_t i = 0; i < bytes; i += pixelBytes) {
        bool differs = false;
        for (unsigned c = 0; c < pixelBytes; ++c) {
            differs = differs || a[i + c] != b[i + c];
            result.varied = result.varied || a[i + c] != a[c];
        }
        result.differing += differs;
    }
    return result;
}

TEST(ViewerScreenshot, TheRobotIsDrawnAndMovesBetweenPictures) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("quarn-screenshot-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(directory);
    kyn::ref_ptr<kynOSG::ExampleApplication> app = new kynOSG::ExampleApplication;
    ModelScene scene(*app, QUARN_TEST_DATA_DIR "/../../examples/robot.quarn", resolve_bundle_paths(standardBundles()));
    ASSERT_TRUE(scene.load().empty());
    const std::string before = (directory / "before.png").string();
    const std::string after = (directory / "after.png").string();
    std::string reason;
    if (!app->renderToImage(before, 320, 240, &reason)) {
        std::filesystem::remove_all(directory);
        GTEST_SKIP() << "no picture can be drawn here: " << reason;
    }
    // The arm swings down from its start 0.6 rad off upright.
    while (app->getTimeStamp() < 1.0) {
        app->getSimulation()->stepForward();
    }
    ASSERT_TRUE(app->renderToImage(after, 320, 240, &reason)) << reason;
    const osg::ref_ptr<osg::Image> first = osgDB::readImageFile(before);
    const osg::ref_ptr<osg::Image> second = osgDB::readImageFile(after);
    std::filesystem::remove_all(directory);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(first->s(), 320);
    EXPECT_EQ(first->t(), 240);
    ASSERT_EQ(second->s(), 320);
    ASSERT_EQ(second->t(), 240);
    const Compared compared = compare(*first, *second);
    EXPECT_TRUE(compared.varied) << "the picture is not all one colour";
    EXPECT_GT(compared.differing, 100) << "the arm moved";
}

}  // namespace
}  // namespace QuarnKyn::Testing
