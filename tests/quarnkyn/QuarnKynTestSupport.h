#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "kyn/kyn.h"
#include "quarn/core/Object.h"
#include "quarnkyn/KynQuarnErrorFormatter.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn::Testing {

// This project's standard bundles.
inline std::string standardBundles() {
    return QUARN_TEST_DATA_DIR "/../../bundles";
}

// Runs the call and returns what it wrote to standard output, the console log left out.
template <class Call>
std::string printedBy(Call call) {
    std::vector<std::pair<std::shared_ptr<spdlog::sinks::sink>, spdlog::level::level_enum>> muted;
    for (const auto& sink : spdlog::default_logger()->sinks()) {
        if (std::dynamic_pointer_cast<spdlog::sinks::stdout_color_sink_mt>(sink)) {
            muted.emplace_back(sink, sink->level());
            sink->set_level(spdlog::level::off);
        }
    }
    ::testing::internal::CaptureStdout();
    call();
    std::string printed = ::testing::internal::GetCapturedStdout();
    for (const auto& [sink, level] : muted) {
        sink->set_level(level);
    }
    return printed;
}

// Every error as the load functions render it (without the colour).
inline std::vector<std::string> lines(const Quarn::Errors& errors) {
    KynQuarnErrorFormatter formatter;
    std::vector<std::string> rendered;
    for (const auto& error : errors) {
        rendered.push_back(formatter.format(*error));
    }
    return rendered;
}

inline std::vector<unsigned long> codes(const Quarn::Errors& errors) {
    std::vector<unsigned long> found;
    for (const auto& error : errors) {
        found.push_back(error->getErrorCode());
    }
    return found;
}

// A load through the whole road with the standard bundles, its printed error lines kept off the
// test's output: model text, or the model file at a path.
struct ModelText {
    std::string text;
};
struct ModelFile {
    std::string path;
};
inline Result loadQuietly(kynSDK::Simulation* simulation, const ModelText& model) {
    std::optional<Result> result;
    printedBy([&] { result = load_quarn_string(simulation, model.text, standardBundles()); });
    return std::move(*result);
}
inline Result loadQuietly(kynSDK::Simulation* simulation, const ModelFile& model) {
    std::optional<Result> result;
    printedBy([&] { result = load_quarn_file(simulation, model.path, standardBundles()); });
    return std::move(*result);
}

// The physics layer shut down while it lives, started again afterwards.
class LayerShutDown {
public:
    LayerShutDown() { kyn::shutdown(); }
    ~LayerShutDown() { kyn::init(); }
    LayerShutDown(const LayerShutDown&) = delete;
    LayerShutDown& operator=(const LayerShutDown&) = delete;
};

// Works in another directory while it lives.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& directory) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// A simulation and a mapper into it ("mapped.quarn" the source id of its errors), and model text
// evaluated with the standard bundles.
class MapperTest : public ::testing::Test {
protected:
    // The evaluated root of the model (the last one of the text unless named); no errors expected.
    static std::shared_ptr<Quarn::Core::Object> evaluate(const std::string& text, const std::string& model = "") {
        auto [root, errors] = parse_and_evaluate_string(standardBundles(), text, model);
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        return root;
    }

    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    QuarnToKynMapper mapper{simulation, "mapped.quarn"};
};

// The example model examples/<file> loaded into the simulation through the whole road, and its
// assembly added there; what was printed is dropped. Check its errors before relying on it.
inline Result loadExampleInto(kynSDK::Simulation* simulation, const std::string& file) {
    std::optional<Result> result;
    printedBy([&] {
        result = load_quarn_file(simulation, QUARN_TEST_DATA_DIR "/../../examples/" + file, standardBundles());
    });
    simulation->add(result->assembly());
    return std::move(*result);
}

// Materials and a body no system holds (lines 1 to 5), then a system with a box of each material
// and a contact model between the two (its members end on line 13), for contact model errors.
inline const std::string kContactHead =
    "const Steel is Physics.Charges.Material:\n"
    "    density: 7850\n"
    "const Ice is Physics.Charges.Material:\n"
    "    density: 917\n"
    "const Lone is Physics3D.Bodies.RigidBody\n"
    "Arm is Physics3D.System:\n"
    "    slab is Physics3D.Charges.Box:\n"
    "        material: Steel\n"
    "    rink is Physics3D.Charges.Box:\n"
    "        material: Ice\n"
    "    contact is Physics.Interactions.SurfaceContact.Model:\n"
    "        material_1: Steel\n"
    "        material_2: Ice\n";

// A body `a` and a body `b` side by side, each with a connector on the y axis between them, and
// a connector `w` of the system there too.
inline constexpr const char* kTwoBodies =
    "Part is Physics3D.Bodies.RigidBody:\n"
    "    ball is Physics3D.Charges.Sphere:\n"
    "        radius: 0.1\n"
    "    c is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
    "\n"
    "Pair is Physics3D.System:\n"
    "    a is Part:\n"
    "        kinematics.local_transform.position: Math.Vec3.fromXYZ(-1, 0, 0)\n"
    "        c.position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "    b is Part:\n"
    "        kinematics.local_transform.position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "        c.position: Math.Vec3.fromXYZ(-1, 0, 0)\n"
    "    w is Physics3D.Charges.MateConnector:\n"
    "        position: Math.Vec3.fromXYZ(0, 0, 0)\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n";

// A model of a system with a subsystem, each placed by its transform.
inline constexpr const char* kTwoSystems =
    "Inner is Physics3D.System:\n"
    "    local_transform.position: Math.Vec3.fromXYZ(1, 2, 3)\n"
    "\n"
    "Outer is Physics3D.System:\n"
    "    inner is Inner\n";

// Every joint and body of the assembly tree.
inline void collect(const kynSDK::Assembly& assembly, std::vector<kyn::Constraint*>& joints,
                    std::vector<kyn::RigidBody*>& bodies) {
    for (const auto& constraint : assembly.getConstraints()) {
        joints.push_back(constraint.get());
    }
    for (const auto& body : assembly.getRigidBodies()) {
        bodies.push_back(body.get());
    }
    for (const auto& subassembly : assembly.getAssemblies()) {
        collect(*subassembly, joints, bodies);
    }
}

// How far apart the origins of a joint's two attachment frames are, in the world.
inline double gap(const kyn::Constraint& joint) {
    const auto* pair = joint.getAttachmentPair();
    return (pair->getAttachment(0)->getFrame()->getTranslate() - pair->getAttachment(1)->getFrame()->getTranslate())
        .length();
}

}  // namespace QuarnKyn::Testing
