// quarn simulate FILE|- [--model NAME] [--bundles DIR:DIR...] [--duration SECONDS] [--step SECONDS]
// [--every N]: loads a model the way a program that embeds the toolkit does (a fresh context with
// every standard bundle and both import plug-ins, one mapper onto the physics layer), adds the
// mapped assembly to a new simulation, steps it and writes the poses of its rigid bodies as CSV:
//
//   time,body,x,y,z,qx,qy,qz,qw
//
// one line per rigid body of the assembly (its own bodies, then those of its sub-assemblies, depth
// first, in assembly order), at time 0, after every N-th step and after the last step; the time of
// a line is its step count times the step. Numbers are written in the
// shortest form that reads back to the same double. Errors go to standard error, one
// `file:line:column message` line each; with any error nothing is simulated and the exit status
// is 1. A step that fails, or that leaves a body's pose or velocity NaN or infinite, ends the run
// with a line on standard error and exit status 1. While a long run goes, standard error shows
// its progress every few seconds when it is a terminal.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Command.h"
#include "Input.h"
#include "Loading.h"
#include "Options.h"
#include "Output.h"
#include "kyn/kyn.h"
#include "quarnkyn/KynQuarnErrorFormatter.h"
#include "quarnkyn/QuarnKynApi.h"

namespace Quarn::Cli {
namespace {

constexpr const char* kName = "simulate";
// More steps than this are refused: a run that long is a typing error.
constexpr std::int64_t kMaxSteps = 1'000'000'000;
// Wall time between two progress lines.
constexpr std::chrono::seconds kProgressInterval{3};
// Source ids of model text from standard input: the language's and the mapper's.
constexpr const char* kTextSourceIds[] = {"<no file>", "<unknown>"};

struct SimulateOptions {
    std::optional<std::string> file;
    std::optional<std::string> model;
    std::optional<std::string> bundles;
    double duration = 1;
    std::optional<double> step;  // the layer's default when not given
    std::int64_t every = 1;
};

// The whole text as a finite number of seconds, at least 0 (above 0 unless `zeroAllowed`), or an
// error text naming the option.
std::string parseSeconds(const std::string& text, const char* option, bool zeroAllowed, double& seconds) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || !std::isfinite(value) || value < 0 || (!zeroAllowed && value == 0)) {
        return std::string(option) + " needs a finite number of seconds, " +
               (zeroAllowed ? "0 or more" : "more than 0") + ", got \"" + text + "\"";
    }
    seconds = value;
    return {};
}

std::string applyDuration(SimulateOptions& options, const std::string& value) {
    return parseSeconds(value, "--duration", true, options.duration);
}

std::string applyStep(SimulateOptions& options, const std::string& value) {
    double step = 0;
    auto error = parseSeconds(value, "--step", false, step);
    if (error.empty()) {
        options.step = step;
    }
    return error;
}

std::string applyEvery(SimulateOptions& options, const std::string& value) {
    std::int64_t every = 0;
    const char* end = value.data() + value.size();
    const auto [at, error] = std::from_chars(value.data(), end, every);
    if (error != std::errc() || at != end || every < 1) {
        return "--every needs a whole number of steps, 1 or more, got \"" + value + "\"";
    }
    options.every = every;
    return {};
}

const OptionRow<SimulateOptions> kOptions[] = {
    {"--model", true, storeIn(&SimulateOptions::model)},
    {"--bundles", true, storeIn(&SimulateOptions::bundles)},
    {"--duration", true, applyDuration},
    {"--step", true, applyStep},
    {"--every", true, applyEvery},
};

std::string takeFile(SimulateOptions& options, const std::string& arg) {
    if (options.file) {
        return "simulate takes one FILE, got \"" + *options.file + "\" and \"" + arg + "\"";
    }
    options.file = arg;
    return {};
}

// The number of steps that covers the duration: the fewest whose total reaches it, a step's
// rounding error allowed for (1 s at 1/60 s is 60 steps).
std::optional<std::int64_t> stepCount(double duration, double step) {
    const double steps = std::ceil(duration / step * (1 - 1e-12));
    if (!(steps <= static_cast<double>(kMaxSteps))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(steps);
}

// The assembly's rigid bodies, then those of its sub-assemblies, depth first.
void collectBodies(const kynSDK::Assembly& assembly, std::vector<kyn::ref_ptr<kyn::RigidBody>>& bodies) {
    bodies.insert(bodies.end(), assembly.getRigidBodies().begin(), assembly.getRigidBodies().end());
    for (const auto& part : assembly.getAssemblies()) {
        collectBodies(*part, bodies);
    }
}

// The first body whose pose or velocities hold a NaN or an infinity; null when there is none.
const kyn::RigidBody* firstNonFinite(const std::vector<kyn::ref_ptr<kyn::RigidBody>>& bodies) {
    const auto finite = [](const kyn::Vec3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); };
    for (const auto& body : bodies) {
        const kyn::Quat q = body->getRotation();
        if (!finite(body->getPosition()) || !finite(body->getVelocity()) || !finite(body->getAngularVelocity()) ||
            !std::isfinite(q.x()) || !std::isfinite(q.y()) || !std::isfinite(q.z()) || !std::isfinite(q.w())) {
            return body.get();
        }
    }
    return nullptr;
}

// A CSV field: quoted when it holds a comma, a quote or a line break (quotes doubled).
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

class PoseWriter {
public:
    explicit PoseWriter(std::vector<kyn::ref_ptr<kyn::RigidBody>> bodies) : bodies_(std::move(bodies)) {
        names_.reserve(bodies_.size());
        for (const auto& body : bodies_) {
            names_.push_back(csvField(body->getName().str()));
        }
    }

    void header() { std::cout << "time,body,x,y,z,qx,qy,qz,qw\n"; }

    void poses(double time) {
        buffer_.clear();
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            const kyn::Vec3 p = bodies_[i]->getPosition();
            const kyn::Quat q = bodies_[i]->getRotation();
            fmt::format_to(std::back_inserter(buffer_), "{},{},{},{},{},{},{},{},{}\n", time, names_[i], p.x(), p.y(), p.z(),
                           q.x(), q.y(), q.z(), q.w());
        }
        std::cout.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    }

private:
    std::vector<kyn::ref_ptr<kyn::RigidBody>> bodies_;
    std::vector<std::string> names_;
    fmt::memory_buffer buffer_;
};

// A progress line on standard error every few seconds of wall time, only when it is a terminal.
class Progress {
public:
    Progress(std::int64_t steps, double duration)
        : shown_(::isatty(STDERR_FILENO) == 1), steps_(steps), duration_(duration), next_(Clock::now() + kProgressInterval) {}

    void stepped(std::int64_t done, double time) {
        if (!shown_ || (done & 15) != 0 || Clock::now() < next_) {
            return;
        }
        std::cerr << fmt::format("quarn: simulated {:.6g} s of {:.6g} s ({} of {} steps)\n", time, duration_, done, steps_);
        next_ = Clock::now() + kProgressInterval;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    std::int64_t steps_;
    double duration_;
    Clock::time_point next_;
};

int runSimulate(const std::vector<std::string>& args) {
    SimulateOptions options;
    auto error = parseArguments(args, kOptions, options, ApplyArgument<SimulateOptions>(takeFile));
    if (error.empty() && !options.file) {
        error = "simulate needs a FILE argument (or - for standard input)";
    }
    if (!error.empty()) {
        return usageError(kName, error);
    }
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    if (options.step) {
        simulation->setTimeStep(*options.step);
    }
    const auto steps = stepCount(options.duration, simulation->getTimeStep());
    if (!steps) {
        return usageError(kName, fmt::format("--duration {} at --step {} would take more than {} steps", options.duration,
                                             simulation->getTimeStep(), kMaxSteps));
    }
    const std::string& file = *options.file;
    const LoadInput input = checkLoadInput(file);
    if (!input.readable) {
        return kExitUsage;
    }
    const auto directories = bundleDirectories(options.bundles);
    if (!checkBundleDirectories(directories)) {
        return kExitUsage;
    }
    SourceNames names{{std::filesystem::absolute(file).string(), file}};
    if (file == "-") {
        for (const char* id : kTextSourceIds) {
            names[id] = "-";
        }
    }
    std::optional<QuarnKyn::Result> result;
    try {
        // A file is loaded by its path, so that a file inside a bundle gets its namespace.
        result = file == "-" ? QuarnKyn::load_without_printing(simulation.get(), QuarnKyn::ModelInput::Text, *input.text,
                                                               directories, options.model.value_or(""))
                             : QuarnKyn::load_without_printing(simulation.get(), QuarnKyn::ModelInput::File, file,
                                                               directories, options.model.value_or(""));
    } catch (const std::exception& failure) {
        return setUpFailed(failure);
    }
    printErrorsWith<QuarnKyn::KynQuarnErrorFormatter>(result->errors(), std::cerr, names);
    if (!result->errors().empty()) {
        return kExitModelErrors;
    }
    kyn::ref_ptr<kynSDK::Assembly> assembly = result->assembly();
    simulation->add(assembly.get());
    std::vector<kyn::ref_ptr<kyn::RigidBody>> bodies;
    collectBodies(*assembly, bodies);

    PoseWriter writer(bodies);
    writer.header();
    // The time of a line is the step count times the step, not the sum of the steps, which
    // gathers rounding (0.49999999999999994 after 30 steps of 1/60 s).
    const double step = simulation->getTimeStep();
    writer.poses(0);
    Progress progress(*steps, options.duration);
    for (std::int64_t done = 1; done <= *steps; ++done) {
        const double time = static_cast<double>(done) * step;
        try {
            simulation->stepForward();
        } catch (const std::exception& failure) {
            // A step listener of the model failed: what was written stays, the run ends.
            std::cerr << "quarn: the simulation stopped after " << done - 1
                      << " steps: " << escapeControl(failure.what()) << '\n';
            return kExitModelErrors;
        }
        if (const kyn::RigidBody* body = firstNonFinite(bodies)) {
            std::cerr << fmt::format("quarn: the simulation stopped at {} s (step {}): body {} has a position or "
                                     "velocity that is not finite\n",
                                     time, done, escapeControl(body->getName().str()));
            return kExitModelErrors;
        }
        // The last state is written whatever --every says.
        if (done % options.every == 0 || done == *steps) {
            writer.poses(time);
        }
        progress.stepped(done, time);
    }
    return kExitOk;
}

const bool registered = registerCommand(
    {kName,
     std::string("FILE|- [--model NAME] ") + kBundlesUsage + " [--duration SECONDS] [--step SECONDS] [--every N]",
     "load a model into a simulation, step it and write the poses of its rigid bodies as CSV on stdout", runSimulate,
     std::string("  FILE               the model file; - reads the model text from standard input\n"
                 "  --model NAME       the model declaration of the file to simulate (default: its last\n"
                 "                     model declaration)\n") +
         kBundlesHelp +
         "  --duration SECONDS how long to simulate (default 1); the run takes the fewest steps that\n"
         "                     reach it\n"
         "  --step SECONDS     the time step (default the physics layer's, 1/60 s)\n"
         "  --every N          write the poses after every N-th step (default 1) and after the last\n"
         "\n"
         "The output is CSV: the header time,body,x,y,z,qx,qy,qz,qw, then one line per rigid body\n"
         "(its name in the simulation, bodies of nested systems too) at time 0, after every N-th\n"
         "step and after the last step: its position in m and its rotation as a quaternion, in the\n"
         "world frame. The time is the step count times the step. Numbers read back exactly.\n"
         "The model's errors, the language's and the mapping's, go to standard error as\n"
         "file:line:column message; then nothing is simulated and the exit status is 1.\n"
         "A step that fails or leaves a body's pose or velocity not finite ends the run with\n"
         "exit status 1, naming the body and the time.\n"
         "A long run shows its progress on standard error when that is a terminal.\n"});

}  // namespace
}  // namespace Quarn::Cli
