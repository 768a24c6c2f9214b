// Pictures of an example drawn off screen. They need an X display (./test runs the tests under
// xvfb-run when it can); without one the test is skipped with the reason.
#include <array>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/ShapeDrawable>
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

// Without drawing: the falling boxes' floor, held by no body, gets a visual in the neutral colour
// of what does not move; crates of different materials differ in colour, crates of one material
// share it.
TEST(ViewerScene, TheFloorIsDrawnAndCratesAreColouredByMaterial) {
    kyn::ref_ptr<kynOSG::ExampleApplication> app = new kynOSG::ExampleApplication;
    ModelScene scene(*app, QUARN_TEST_DATA_DIR "/../../examples/falling_boxes.quarn",
                     resolve_bundle_paths(standardBundles()));
    ASSERT_TRUE(scene.load().empty());
    std::map<std::string, std::array<float, 4>> colours;  // by the name of the visual
    struct Visuals : osg::NodeVisitor {
        Visuals() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        using osg::NodeVisitor::apply;
        void apply(osg::Geode& geode) override {
            for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
                if (auto* drawable = dynamic_cast<osg::ShapeDrawable*>(geode.getDrawable(i))) {
                    const osg::Vec4 c = drawable->getColor();
                    found[named()] = {c.r(), c.g(), c.b(), c.a()};
                }
            }
        }
        // The names of the nodes above, outermost first.
        std::string named() const {
            std::string names;
            for (const osg::Node* node : getNodePath()) {
                if (!node->getName().empty()) {
                    names += "/" + node->getName();
                }
            }
            return names;
        }
        std::map<std::string, std::array<float, 4>> found;
    } visuals;
    app->getSceneRoot()->accept(visuals);
    std::string floor, low, middle, high;
    for (const auto& [name, colour] : visuals.found) {
        if (name.find("floor") != std::string::npos) floor = name;
        if (name.find("low") != std::string::npos) low = name;
        if (name.find("middle") != std::string::npos) middle = name;
        if (name.find("high") != std::string::npos) high = name;
    }
    ASSERT_FALSE(floor.empty()) << "the floor has a visual";
    ASSERT_FALSE(low.empty() || middle.empty() || high.empty());
    const auto& grey = visuals.found[floor];
    EXPECT_NEAR(grey[0], grey[1], 0.05);
    EXPECT_NEAR(grey[1], grey[2], 0.05);
    EXPECT_EQ(visuals.found[middle], visuals.found[high]) << "both wooden";
    EXPECT_NE(visuals.found[low], visuals.found[middle]) << "rubber against wood";
}

}  // namespace
}  // namespace QuarnKyn::Testing
