// quarn view FILE [--model NAME] [--bundles DIR:DIR...] [--screenshot PNG [--time SECONDS]
// [--size WxH]] [--trelk ENDPOINT]: shows a model in a window and simulates it; saving the file
// reloads it, and so do the keys "1" to "9" and "N"; "e" and space switch auto-stepping, "s" and
// "r" step once. With --trelk an outside controller drives the simulation over the Trelk protocol,
// one step per control message. With --screenshot it instead simulates up to the given time and
// writes a picture of the scene as a PNG, drawn off screen without opening a window.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Command.h"
#include "ViewCommandRow.h"
#include "Loading.h"
#include "Options.h"
#include "Output.h"
#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/KynQuarnErrorFormatter.h"
#include "quarnkyn/viewer/ModelScene.h"
#include "quarnkyn/viewer/OsgTrelkAdapter.h"
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"
#include "quarnkyn/viewer/ViewerFunctions.h"

namespace Quarn::Cli {
namespace {

constexpr const char* kName = "view";
// Simulated time a picture may be taken at, at most: longer is a typing error.
constexpr double kMaxPictureTime = 1e6;

// The text options stay empty until given, which lets runView tell a missing --time or --trelk
// from a given one. The size always holds a value because it serves both the window and the
// picture.
struct ViewOptions {
    std::optional<std::string> file;
    std::optional<std::string> model;
    std::optional<std::string> bundles;
    std::optional<std::string> screenshot;
    std::optional<double> time;
    std::optional<std::string> trelk;
    int width = 800;
    int height = 600;
};

// The whole text has to be a number: from_chars stops at the first character it cannot use, so
// "2.5s" leaves `at` short of `end` and is refused. It also accepts "inf" and "nan", and a NaN
// would pass both range comparisons, hence the isfinite test. The option is set only once every
// check has passed.
std::string applyTime(ViewOptions& options, const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || !std::isfinite(value) || value < 0 || value > kMaxPictureTime) {
        return fmt::format("--time needs a number of seconds from 0 to {}, got \"{}\"", kMaxPictureTime, text);
    }
    options.time = value;
    return {};
}

// Splits at the first x: "640x480" has it at index 3, so the width is read from characters 0 to 2
// and the height from 4 to 6. Both numbers are checked before either is stored, so a refused text
// leaves the earlier size in place.
std::string applySize(ViewOptions& options, const std::string& text) {
    int width = 0, height = 0;
    const auto x = text.find('x');
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    bool good = x != std::string::npos;
    if (good) {
        const auto w = std::from_chars(begin, begin + x, width);
        const auto h = std::from_chars(begin + x + 1, end, height);
        // Each number must fill its part: "640x480x2" fails because the height stops at the second
        // x, and "640x" because an empty range is no number.
        good = w.ec == std::errc() && w.ptr == begin + x && h.ec == std::errc() && h.ptr == end;
    }
    if (!good || width < 16 || height < 16 || width > 8192 || height > 8192) {
        return "--size needs WIDTHxHEIGHT in pixels, each 16 to 8192, got \"" + text + "\"";
    }
    options.width = width;
    options.height = height;
    return {};
}

const OptionRow<ViewOptions> kOptions[] = {
    {"--model", true, storeIn(&ViewOptions::model)},
    {"--bundles", true, storeIn(&ViewOptions::bundles)},
    {"--screenshot", true, storeIn(&ViewOptions::screenshot)},
    {"--time", true, applyTime},
    {"--size", true, applySize},
    {"--trelk", true, storeIn(&ViewOptions::trelk)},
};

// A second FILE is an error and does not replace the first.
std::string takeFile(ViewOptions& options, const std::string& arg) {
    if (options.file) {
        return "view takes one FILE, got \"" + *options.file + "\" and \"" + arg + "\"";
    }
    options.file = arg;
    return {};
}

int runView(const std::vector<std::string>& args) {
    ViewOptions options;
    auto error = parseArguments(args, kOptions, options, ApplyArgument<ViewOptions>(takeFile));
    if (error.empty() && !options.file) {
        error = "view needs a FILE argument";
    }
    // Each check runs only while there is no error yet, so the first problem found is the one
    // reported. --size without --screenshot passes, since it then sizes the window.
    if (error.empty() && options.time && !options.screenshot) {
        error = "--time goes with --screenshot";
    }
    if (error.empty() && options.trelk && options.screenshot) {
        error = "--trelk does not go with --screenshot";
    }
    if (error.empty() && options.trelk && options.trelk->empty()) {
        error = "--trelk needs an endpoint, such as tcp://127.0.0.1:5555";
    }
    if (!error.empty()) {
        return usageError(kName, error);
    }
    const std::string file = *options.file;
    std::error_code missing;
    // With the error_code overload a failed lookup gives false and does not throw. A directory is
    // refused here as well, and "-" is looked up as a file of that name.
    if (!std::filesystem::is_regular_file(file, missing)) {
        std::cerr << "quarn: cannot read \"" << escapeControl(file) << "\": no such file\n";
        return kExitUsage;
    }
    const auto directories = bundleDirectories(options.bundles);
    if (!checkBundleDirectories(directories)) {
        return kExitUsage;
    }
    const SourceNames names{{std::filesystem::absolute(file).string(), file}};
    // Outlives the application, whose keyboard listeners name it.
    QuarnKyn::OsgTrelkAdapter trelk;
    kyn::ref_ptr<kynOSG::ExampleApplication> app = new kynOSG::ExampleApplication;
    QuarnKyn::ModelScene scene(*app, file, directories, options.model.value_or(""));
    // The lambda holds the local variables by reference, so they have to live as long as the scene
    // can call it. The keyboard listener is added here only when no controller endpoint was given.
    scene.setLoadedCallback([&](const QuarnKyn::Result& result, kynSDK::Simulation& simulation) {
        if (!options.trelk) {
            simulation.add(new QuarnKyn::TrelkKeyboardEventListener(app.get()),
                           QuarnKyn::TrelkKeyboardEventListener::RECOMMENDED_PRIO);
            return;
        }
        try {
            QuarnKyn::addControllerListeners(trelk, app.get(), simulation, result, *options.trelk);
        } catch (const std::exception& failure) {
            // Thrown again with the endpoint in the text, which the original message may not name.
            throw std::runtime_error(
                fmt::format("cannot serve a controller on \"{}\": {}", *options.trelk, failure.what()));
        }
    });
    // Errors in this first load end the command, while the reload callback further down prints
    // them and carries on.
    try {
        const auto errors = scene.load();
        printErrorsWith<QuarnKyn::KynQuarnErrorFormatter>(errors, std::cerr, names);
        if (!errors.empty()) {
            return kExitModelErrors;
        }
    } catch (const std::exception& failure) {
        return setUpFailed(failure);
    }

    if (options.screenshot) {
        const double until = options.time.value_or(0);
        // The tolerance keeps rounding in the summed time from costing an extra step: with --time
        // 0.5, a clock at 0.49999999999999994 counts as arrived. With the default of 0, a clock at
        // 0 takes no step.
        while (app->getTimeStamp() < until - 1e-9) {
            try {
                app->getSimulation()->stepForward();
            } catch (const std::exception& failure) {
                std::cerr << "quarn: the simulation stopped at " << app->getTimeStamp()
                          << " s: " << escapeControl(failure.what()) << '\n';
                // Returns before renderToImage, so a run that fails part way writes no picture.
                return kExitModelErrors;
            }
        }
        std::string reason;
        if (!app->renderToImage(*options.screenshot, options.width, options.height, &reason)) {
            std::cerr << "quarn: no picture taken: " << escapeControl(reason) << '\n';
            return kExitUsage;
        }
        return kExitOk;
    }

    // Exceptions are caught inside the callback so that a failed reload does not unwind through
    // the running application. The status from setUpFailed is dropped, so the exit status does not
    // reflect a failed reload.
    app->setReloadSceneCallback([&](kynOSG::ExampleApplication&) {
        try {
            printErrorsWith<QuarnKyn::KynQuarnErrorFormatter>(scene.load(), std::cerr, names);
        } catch (const std::exception& failure) {
            setUpFailed(failure);
        }
    });
    // Reached only for the window, as the picture branch has already returned, and placed after
    // the reload callback is set.
    QuarnKyn::add_file_changed_listener(app.get(), file);
    return app->run(options.width, options.height) == 0 ? kExitOk : kExitUsage;
}

// The initializer is there for its call, which adds the row without any function here having to be
// invoked.
const bool registered = registerCommand(viewCommandRow(runView));

}  // namespace
}  // namespace Quarn::Cli
