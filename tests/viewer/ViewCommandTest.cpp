// `quarn view`: its usage errors, the model's errors, and a picture taken off screen.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/Image>
#include <osgDB/ReadFile>

#include "quarnkyn/QuarnKynTestSupport.h"
#include "support/CommandTest.h"

namespace Quarn::Testing {
namespace {

using ::testing::HasSubstr;

class ViewCommandTest : public CommandTest {
protected:
    RunResult view(std::vector<std::string> args) {
        args.insert(args.begin(), "view");
        args.insert(args.end(), {"--bundles", QuarnKyn::Testing::standardBundles()});
        return run(args);
    }
};

const std::string kUsage =
    " (usage: quarn view FILE [--model NAME] [--bundles DIR:DIR...] [--screenshot PNG [--time SECONDS] [--size WxH]]"
    " [--trelk ENDPOINT])\n";

TEST_F(ViewCommandTest, UsageErrorsExitTwoAndOpenNothing) {
    write("m.quarn", "M is Physics3D.System\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "quarn: view needs a FILE argument" + kUsage},
        {{"m.quarn", "n.quarn"}, "quarn: view takes one FILE, got \"m.quarn\" and \"n.quarn\"" + kUsage},
        {{"m.quarn", "--time", "1"}, "quarn: --time goes with --screenshot" + kUsage},
        {{"m.quarn", "--screenshot", "p.png", "--time", "-1"},
         "quarn: --time needs a number of seconds from 0 to 1000000, got \"-1\"" + kUsage},
        {{"m.quarn", "--screenshot", "p.png", "--time", "nan"},
         "quarn: --time needs a number of seconds from 0 to 1000000, got \"nan\"" + kUsage},
        {{"m.quarn", "--screenshot", "p.png", "--size", "100"},
         "quarn: --size needs WIDTHxHEIGHT in pixels, each 16 to 8192, got \"100\"" + kUsage},
        {{"m.quarn", "--screenshot", "p.png", "--size", "100x8193"},
         "quarn: --size needs WIDTHxHEIGHT in pixels, each 16 to 8192, got \"100x8193\"" + kUsage},
        {{"missing.quarn", "--screenshot", "p.png"}, "quarn: cannot read \"missing.quarn\": no such file\n"},
        {{"m.quarn", "--trelk", "ipc://x", "--screenshot", "p.png"}, "quarn: --trelk does not go with --screenshot" + kUsage},
        {{"m.quarn", "--trelk", ""}, "quarn: --trelk needs an endpoint, such as tcp://127.0.0.1:5555" + kUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = view(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(ViewCommandTest, AnEndpointThatCannotBeBoundOpensNothing) {
    write("m.quarn", "M is Physics3D.System\n");
    const RunResult result = view({"m.quarn", "--trelk", "nowhere://at all"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith("quarn: cannot serve a controller on \"nowhere://at all\": "));
}

TEST_F(ViewCommandTest, AModelWithErrorsIsNotShown) {
    write("bad.quarn", "M is Physics3D.System:\n    x is Nothing\n");
    const RunResult result = view({"bad.quarn", "--screenshot", "p.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("bad.quarn:2:10"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "p.png"));
}

TEST_F(ViewCommandTest, APictureOfTheSceneAtTheGivenTime) {
    write("m.quarn",
          "M is Physics3D.System:\n"
          "    ball is Physics3D.Bodies.RigidBody:\n"
          "        shape is Physics3D.Charges.Sphere\n"
          "        look is Visuals.Geometries.Box\n");
    const RunResult result = view({"m.quarn", "--screenshot", "p.png", "--time", "0.25", "--size", "160x120"});
    if (result.status == 2 && result.err.find("no off-screen GL context") != std::string::npos) {
        GTEST_SKIP() << result.err;
    }
    ASSERT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    const osg::ref_ptr<osg::Image> image = osgDB::readImageFile((dir() / "p.png").string());
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image->s(), 160);
    EXPECT_EQ(image->t(), 120);
}

}  // namespace
}  // namespace Quarn::Testing
