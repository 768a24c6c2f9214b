// `quarn view`: its usage errors, the model's errors, a picture taken off screen, and a window
// driven by an outside controller.
#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/Image>
#include <osgDB/ReadFile>

#include "quarnkyn/QuarnKynTestSupport.h"
#include "support/CommandTest.h"
#include "trelkadapter/TrelkAdapterTestSupport.h"

namespace Quarn::Testing {
namespace {

using ::testing::HasSubstr;

// Adds one helper to CommandTest for the tests of this command. They put model files in place with
// write(), name them relatively on the command line, and look for the output under dir().
class ViewCommandTest : public CommandTest {
protected:
    // The command name goes in front and the bundle paths at the end, so {"m.quarn"} runs as: view
    // m.quarn --bundles DIRS. Since --bundles follows directly, a list ending in an option without
    // its value would have that option read next to "--bundles". The vector is taken by value,
    // which lets the tables of cases stay const.
    RunResult view(std::vector<std::string> args) {
        args.insert(args.begin(), "view");
        args.insert(args.end(), {"--bundles", QuarnKyn::Testing::standardBundles()});
        return run(args);
    }
};

// Starts with a space and ends with the newline, because the expected messages are joined to it as
// they stand. The unreadable file is reported without it.
const std::string kUsage =
    " (usage: quarn view FILE [--model NAME] [--bundles DIR:DIR...] [--screenshot PNG [--time SECONDS] [--size WxH]]"
    " [--trelk ENDPOINT])\n";

// m.quarn exists, so a case that names it alone can fail only for its options; n.quarn is never
// written, so the complaint about two files has to come before any reading. 100x8193 is one pixel
// over the limit in one dimension. "nan" needs its own case because it compares false with both
// ends of a range, and a check for "below 0 or above the maximum" would let it pass.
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
        // The whole error text is compared, so an additional warning fails the case too.
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(ViewCommandTest, AnEndpointThatCannotBeBoundOpensNothing) {
    write("m.quarn", "M is Physics3D.System\n");
    const RunResult result = view({"m.quarn", "--trelk", "nowhere://at all"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Only the start is fixed; the reason after the colon is left open.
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
    // Width and height differ so that swapping them would show in the checks below.
    const RunResult result = view({"m.quarn", "--screenshot", "p.png", "--time", "0.25", "--size", "160x120"});
    // Only this one failure skips the test. Any other status 2 falls through to the assertion and
    // fails with the command's output.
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

TEST_F(ViewCommandTest, APictureIntoAMissingDirectorySaysSo) {
    write("m.quarn", "M is Physics3D.System\n");
    const RunResult result = view({"m.quarn", "--screenshot", "no/such/place/p.png"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "quarn: no picture taken: the directory \"no/such/place\" of no/such/place/p.png does not exist\n");
    // A plain file standing where a directory is needed gets a different reason from a path that
    // is absent.
    write("file", "");
    EXPECT_THAT(view({"m.quarn", "--screenshot", "file/p.png"}).err, HasSubstr("\"file\" is not a directory"));
}

// The falling boxes at rest on their floor: the floor (a geometry held by no body) is drawn in
// grey across the lower part of the picture, and the rubber crate stands apart from the wooden
// ones by its colour.
TEST_F(ViewCommandTest, FallingBoxesShowTheFloorAndCratesOfDifferentColours) {
    const RunResult result = view({QUARN_TEST_DATA_DIR "/../../examples/falling_boxes.quarn", "--screenshot",
                                   (dir() / "boxes.png").string(), "--time", "1", "--size", "320x240"});
    if (result.status == 2 && result.err.find("no off-screen GL context") != std::string::npos) {
        GTEST_SKIP() << result.err;
    }
    ASSERT_EQ(result.status, 0) << result;
    const osg::ref_ptr<osg::Image> image = osgDB::readImageFile((dir() / "boxes.png").string());
    ASSERT_TRUE(image.valid());
    const unsigned pixelBytes = image->getPixelSizeInBits() / 8;
    // The loop reads three bytes from each pixel, so a picture with fewer channels must stop the
    // test here.
    ASSERT_GE(pixelBytes, 3u);
    int grey = 0;
    std::map<int, int> hues;  // pixels of saturated colour by hue, in 30-degree bins
    for (int y = 0; y < image->t(); ++y) {
        for (int x = 0; x < image->s(); ++x) {
            const unsigned char* p = image->data(x, y);
            const int r = p[0], g = p[1], b = p[2];
            const int high = std::max({r, g, b}), low = std::min({r, g, b});
            // The spread between the largest and smallest channel tells grey from colour: (90, 95,
            // 88) has a spread of 7 and counts as grey. Near-black pixels are left out, and
            // spreads from 11 to 49 count as neither, which keeps faint tints out of both totals.
            if (high - low <= 10 && high > 20) {
                ++grey;
            } else if (high - low >= 50) {
                double hue = 0;
                if (high == r) {
                    // Hue is measured in sixths of the colour circle, with red at 0, green at 2
                    // and blue at 4. Around red the quotient can be negative, so 6 is added and
                    // the remainder taken: (200, 100, 150) gives -0.5, then 5.5, which is 330
                    // degrees.
                    hue = std::fmod(double(g - b) / (high - low) + 6, 6.0);
                } else if (high == g) {
                    hue = double(b - r) / (high - low) + 2;
                } else {
                    hue = double(r - g) / (high - low) + 4;
                }
                // Sixths become degrees and then a bin from 0 to 11; 330 degrees lands in bin 11.
                // The spread of at least 50 also rules out a division by zero above.
                ++hues[int(hue * 60) / 30];
            }
        }
    }
    const int pixels = image->s() * image->t();
    // At 320x240 this asks for more than 7680 grey pixels.
    EXPECT_GT(grey, pixels / 10) << "the floor covers a good part of the picture";
    int coloured = 0;
    for (const auto& [bin, count] : hues) {
        // A bin needs more than 30 pixels to count, so a few blended pixels along an edge do not
        // pass for a crate.
        coloured += count > 30;
    }
    EXPECT_GE(coloured, 2) << "the rubber crate and the wooden ones in colours of their own";
}

TEST_F(ViewCommandTest, AControllerStepsTheShownModelOncePerControlMessageAndEndsTheViewer) {
    using namespace QuarnKyn::TrelkTesting;
    namespace proto = trelk::protobuf;
    // Checked before the thread starts, since this test opens a window instead of drawing off
    // screen.
    if (!std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no X display for the window";
    }
    const std::string endpoint = freshEndpoint();
    RunResult result;
    // The thread writes result through a reference, so nothing may read it before join().
    std::thread viewer([&] {
        result = view({QUARN_TEST_DATA_DIR "/../../examples/robot.quarn", "--model", "ServedArm", "--trelk", endpoint,
                       "--size", "160x120"});
    });
    // The exchange; whatever fails, the viewer is stopped below so that the thread ends.
    const auto drive = [&] {
        Controller controller(endpoint, 30000);
        controller.request("");
        const std::string handshake = controller.reply();
        // The type is checked before parsing. A plain return is enough on failure, because the
        // viewer is stopped after drive() has ended.
        if (typeOf(handshake) != proto::HandshakeMessageType) {
            ADD_FAILURE() << "no handshake: " << handshake;
            return;
        }
        // The step comes from the handshake, so the test does not depend on the value set in the
        // model.
        const double step = parsed<proto::HandshakeMessage>(handshake).simsettings().timestep();
        // The window draws frames in between: only control messages step.
        for (int k = 1; k <= 20; ++k) {
            auto control = controlMessage();
            (*control.mutable_objects())["ServedArm"].add_values(0.0);
            controller.request(control);
            // Each request waits for its reply, so reply k must stand at exactly k steps: reply 3
            // at three times the step. A frame that stepped on its own would put the time ahead.
            const double time = parsed<proto::SensorMessage>(controller.reply()).simvars().simulatedtime();
            if (std::abs(time - k * step) > 1e-12) {
                ADD_FAILURE() << "reply " << k << " at " << time << " s, not " << k * step;
                return;
            }
        }
    };
    // An exception leaving the test here would destroy a thread that is still joinable, which ends
    // the whole test program.
    try {
        drive();
    } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
    }
    // An error message ends the viewer (also after a failure above, so that the thread ends).
    Controller stopper(endpoint);
    proto::Message error;
    error.set_messagetype(proto::ErrorMessageType);
    stopper.request(error);
    // Only after this is result complete and free to read.
    viewer.join();
    EXPECT_EQ(result.status, 0) << result;
}

}  // namespace
}  // namespace Quarn::Testing
