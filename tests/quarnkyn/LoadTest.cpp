// The load road: bundle paths, log levels, the Result of a load and what it prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/System.h"
#include "core/BundleTreeFixture.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/KynPlugin.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace load_test {
namespace {

namespace fs = std::filesystem;
using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// simulation and an empty printed; adding to or stepping the simulation in one test cannot change
// what another sees.
class QuarnKynLoadTest : public Quarn::Testing::BundleTreeTest {
protected:
    // A load of model text with the standard bundles, its printed lines kept.
    Result loadString(const std::string& text, const std::string& model = "") {
        // The optional is declared empty here and filled inside the lambda, because the return
        // value of printedBy is taken up by the printed text. It is dereferenced after the lambda
        // has run.
        std::optional<Result> result;
        printed = printedBy([&] { result = load_quarn_string(simulation, text, standardBundles(), model); });
        return *result;
    }

    // Each error as printed where standard output is no terminal (as in these tests): the plain
    // line, without colour.
    static std::string asPrinted(const std::vector<std::string>& texts) {
        // The texts {"a", "b"} give "a\nb\n" and an empty list gives "", so a load without errors
        // compares equal to no output at all.
        std::string out;
        for (const auto& text : texts) {
            out += text + "\n";
        }
        return out;
    }

    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // Overwritten by each call of loadString and by the tests that assign it themselves, so it
    // must be checked before the next load.
    std::string printed;
};

// The directory b is listed before a in the first case, so a result sorted by name would fail. The
// entry b/x/.. needs b/x to exist, since a canonical path is resolved through the real file
// system.
TEST_F(QuarnKynLoadTest, BundlePathsResolveToCanonicalAbsolutePathsInListOrder) {
    mkdir("b/x");
    mkdir("a");
    write("notes.txt", "");
    fs::create_directory_symlink(root() / "a", root() / "link");
    // The root may itself be reached through a symbolic link. The lists therefore use the spelling
    // of root() and the expected values the resolved one; comparing against r would fail on such a
    // system.
    const fs::path base = fs::canonical(root());
    const std::string r = root().string();
    struct Case {
        std::string list;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {r + "/b/x/..:" + r + "/a", {(base / "b").string(), (base / "a").string()}},
        {r + "/./a/", {(base / "a").string()}},
        {r + "/notes.txt", {(base / "notes.txt").string()}},  // any file system object passes
        {r + "/link", {(base / "a").string()}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_bundle_paths(c.list), c.expected) << c.list;
    }
    // Relative entries are taken against the working directory.
    const WorkingDirectory inside(r);
    // The same two directories in the other order, now a before b: the order follows the list in
    // both directions.
    EXPECT_THAT(resolve_bundle_paths("a:b"), ElementsAre((base / "a").string(), (base / "b").string()));
}

// Covers the path list at each entry point that takes one here: resolving alone, loading and
// evaluating. The model text is valid, so the bundle path is the cause of the exception, which is
// thrown instead of being collected among the errors of a Result.
TEST_F(QuarnKynLoadTest, MissingAndEmptyBundlePathEntriesThrowBeforeAnythingIsLoaded) {
    const WorkingDirectory inside(root().string());
    mkdir("a");
    const std::string missing = "no-such-bundles";
    // The lambdas are only stored here and run inside expectRuntimeErrors below; they capture by
    // reference, so missing and the fixture must outlive the table's use.
    const Quarn::Testing::ErrorCase missingCases[] = {
        {"alone", [&] { resolve_bundle_paths(missing); }, "No such file or directory \"no-such-bundles\" "},
        {"after a good entry", [&] { resolve_bundle_paths("a:" + missing); },
         "No such file or directory \"no-such-bundles\" "},
        {"load", [&] { load_quarn_string(simulation, "M is Physics3D.System\n", missing); },
         "No such file or directory \"no-such-bundles\" "},
        {"parse and evaluate", [&] { parse_and_evaluate_string(missing, "M is Physics3D.System\n", ""); },
         "No such file or directory \"no-such-bundles\" "},
    };
    // Wrapping the whole table in printedBy also shows that a refused path prints nothing: the
    // exception is the sole report.
    EXPECT_EQ(printedBy([&] { Quarn::Testing::expectRuntimeErrors(missingCases); }), "");
    // The directory a exists, so the empty entry alone can cause the throw. "a::a" splits into
    // "a", "" and "a"; the empty middle one is neither skipped nor read as the working directory.
    // The empty list counts as one empty entry.
    for (const std::string list : {"", "a:", ":a", "a::a"}) {
        EXPECT_THROW(resolve_bundle_paths(list), fs::filesystem_error) << '"' << list << '"';
    }
    EXPECT_THROW(load_quarn_string(simulation, "M is Physics3D.System\n", ""), fs::filesystem_error);
}

TEST_F(QuarnKynLoadTest, LogLevelsAreTheSevenNamesExactly) {
    // spdlog's level is global to the process. It is saved here and put back at the end so that
    // later tests in the same run log as before.
    const auto previous = spdlog::get_level();
    // The accepted names are not the enumerators' spellings throughout: "error" selects
    // level::err, while "err" itself is refused further down.
    const std::pair<std::string, spdlog::level::level_enum> levels[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},       {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"error", spdlog::level::err},         {"critical", spdlog::level::critical},
        {"off", spdlog::level::off},
    };
    for (const auto& [name, level] : levels) {
        set_log_level(name);
        EXPECT_EQ(spdlog::get_level(), level) << name;
    }
    // The loop above ended on "off". A known level is set first so that a refused name which still
    // changed the level would show.
    set_log_level("info");
    // Near misses: spellings spdlog itself uses ("warning", "err"), other letter case, the empty
    // name and a trailing space. The message is the name as given plus a fixed text, so the empty
    // name yields a message that begins with a space.
    for (const std::string name : {"warning", "WARN", "Info", "err", "", "debug "}) {
        Quarn::Testing::expectThrowsMessage([&] { set_log_level(name); }, name + " is not a valid loglevel");
        EXPECT_EQ(spdlog::get_level(), spdlog::level::info) << "the level stays after \"" << name << '"';
    }
    spdlog::set_level(previous);
}

// "x is" with nothing after it cannot be parsed, so there is no model to evaluate. The load still
// returns a complete Result, with an object, a mapper and an assembly, and callers need not handle
// null for this kind of error.
TEST_F(QuarnKynLoadTest, SyntaxErrorMapsTheEmptyObjectAndPrintsTheErrorPlainOffATerminal) {
    // Must exist before the load, or the messages logged during it would be missed.
    Quarn::Testing::LogCapture log;
    const Result result = loadString("Broken is Physics3D.System:\n    x is\n");

    ASSERT_FALSE(result.errors().empty());
    for (const auto& error : result.errors()) {
        // The codes separate the two sources of errors: those of the language start at 10001,
        // those of the mapping lie below.
        EXPECT_GE(error->getErrorCode(), 10001u) << "only the language's errors";
        EXPECT_EQ(error->getSourceId(), "<no file>");
    }
    EXPECT_EQ(printed, asPrinted(lines(result.errors())));

    const auto& root = result.quarn_object();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getType(), nullptr) << "the empty object was mapped in place of the model";
    EXPECT_EQ(root->getName(), "");
    // The printed errors say it all: the note that the input is dropped is for debugging only.
    EXPECT_THAT(log.texts(spdlog::level::debug), ::testing::Contains("Errors found - ignoring input."));
    EXPECT_THAT(log.texts(spdlog::level::err), ::testing::Not(::testing::Contains("Errors found - ignoring input.")));

    kynSDK::Assembly* assembly = result.assembly();
    ASSERT_NE(assembly, nullptr);
    EXPECT_TRUE(assembly->getRigidBodies().empty());
    // The one child is the power line, which the mapper creates even for the empty object; the
    // comparison of pointers below shows that it is the mapper's own and not a second one of the
    // same name.
    ASSERT_EQ(assembly->getAssemblies().size(), 1u);
    EXPECT_EQ(assembly->getAssemblies()[0]->getName().str(), "QuarnPowerLine");
    EXPECT_EQ(assembly->getAssemblies()[0].get(), result.quarn_to_kyn_mapper()->getPowerLine().get());
    EXPECT_TRUE(simulation->getAssemblies().empty()) << "the caller adds the assembly";
}

// An escape character in a file name could steer a terminal, so it is made visible when printed,
// while getSourceId must keep the real name for a caller who wants to open the file.
TEST_F(QuarnKynLoadTest, PrintedLinesEscapeControlCharactersAndTheErrorsKeepThem) {
    // A hexadecimal escape takes as many hex digits as follow. It ends after 1b here because n is
    // not one; a name going on with a letter from a to f would need the literal split in two.
    const std::string name = "bad\x1bname.quarn";
    write(name, "Thing:\n    x is Real: 1\n");
    const WorkingDirectory inside(root().string());
    std::optional<Result> result;
    printed = printedBy([&] { result = load_quarn_file(simulation, name, standardBundles()); });

    ASSERT_EQ(result->errors().size(), 1u);
    EXPECT_EQ(result->errors()[0]->getSourceId(), name) << "the path as given, relative and unescaped";
    // The doubled backslash stands for one, so four visible characters, \x1B with a capital B, are
    // expected in place of the single control character.
    EXPECT_EQ(printed, "bad\\x1Bname.quarn:1:1 Expected Model to inherit one of Body, Geometry or System\n");
}

// What a load prints, model by model: each error as one line with its code's own text, at the
// place its rule gives it (the user's text where that place lies in a bundle's declaration or
// has none), in the order the errors were reported, an error reported twice printed twice, and
// no colour codes where standard output is no terminal.
TEST_F(QuarnKynLoadTest, PrintedErrorsAreTheListAsReportedWithTheCodesTexts) {
    const std::string contact = kContactHead;
    // The document of the file is named by its absolute path, which the language's errors and those
    // placed in a document of their own carry; the mapping's others carry the path as given.
    const std::string file = (root() / "m.quarn").string();
    const std::string mesh =
        "Arm is Physics3D.System:\n"
        "    upper is Physics3D.Bodies.RigidBody:\n"
        "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n";
    // The numbers in the case names are the error codes, as the text of case 10 shows. Positions
    // count from 1: in case 17 eight spaces and the 37 characters of the dotted name put its last
    // part, z, at column 45. The product there overflows to infinity during evaluation and is
    // caught by the mapping, whereas the literal 1e999 in the last case is refused by the
    // language.
    const struct {
        const char* name;
        std::string text;
        std::string printed;
    } cases[] = {
        {"1 a model that is no body and no system", "Thing:\n    x is Real: 1\n",
         "m.quarn:1:1 Expected Model to inherit one of Body, Geometry or System\n"},
        {"2 a hinge on the system alone",
         "Arm is Physics3D.System:\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    v is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [w, v]\n",
         file + ":4:5 Hinge must have at least one mateconnector belonging to a RigidBody\n"},
        {"4 at the connector's member in the model that declares it",
         "Link is Physics3D.Bodies.RigidBody:\n"
         "    shape is Physics3D.Charges.Box\n"
         "    c is Physics3D.Charges.MateConnector:\n"
         "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "        normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "Arm is Physics3D.System:\n"
         "    link is Link\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [link.c, w]\n",
         "m.quarn:3:5 main_axis and normal in MateConnector must not be parallel\n"},
        {"5 a relative mesh path",
         mesh + "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"mesh.obj\"\n",
         "m.quarn:4:9 Path mesh.obj is not absolute\n"},
        {"6 a mesh file that cannot be read",
         mesh + "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n            path: \"/nonexistent/mesh.obj\"\n",
         "m.quarn:4:9 Invalid .obj file\n"},
        {"7 a friction that is not dry", contact + "        friction becomes Physics.Interactions.Friction.DefaultViscous\n",
         "m.quarn:14:9 Invalid friction model\n"},
        {"9 an oriented friction without its body, 14 the same pair again",
         contact +
             "        friction becomes Physics3D.Interactions.Friction.BodyOrientedDryScaleBoxFriction:\n"
             "            reference_body: Lone\n"
             "    again is Physics.Interactions.SurfaceContact.Model:\n"
             "        material_1: Ice\n"
             "        material_2: Steel\n"
             "        friction becomes Physics.Interactions.Friction.DryConeFriction\n",
         "m.quarn:14:9 Instance must be associated with a valid geometry\n"
         "m.quarn:16:5 Two surface contact models have the same material pair referenced\n"},
        {"10 a mesh index out of range",
         mesh + "        mesh is Physics3D.Charges.TriMesh:\n"
                "            vertices: [Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0), Math.Vec3.fromXYZ(0, 1, 0)]\n"
                "            indices: [0, 1, 5]\n",
         "m.quarn:4:9 Unknown Error with error code 10\n"},
        {"11 no geometry and no tensor",
         "Arm is Physics3D.System:\n    upper is Physics3D.Bodies.RigidBody:\n        inertia.mass: 2\n",
         "m.quarn:2:5 A rigid body without geometries must have explicit mass and inertia tensor\n"},
        {"12 and 13 at the name of the body's model, once for each body that has the fault",
         "Ball is Physics3D.Bodies.RigidBody:\n"
         "    shape is Physics3D.Charges.Sphere\n"
         "    inertia.mass: -1\n"
         "Slab is Physics3D.Bodies.RigidBody:\n"
         "    shape is Physics3D.Charges.Box\n"
         "    inertia.tensor: Math.Matrix3x3.diag(1, 1, -1)\n"
         "Scene is Physics3D.System:\n"
         "    a is Ball\n"
         "    b is Ball\n"
         "    slab is Slab\n",
         "m.quarn:1:1 A rigid body's mass cannot be negative\n"
         "m.quarn:1:1 A rigid body's mass cannot be negative\n"
         "m.quarn:4:1 A rigid body's inertia tensor must be positive definite\n"},
        {"2 at the hinge, then 15 its connector in a geometry",
         "Arm is Physics3D.System:\n"
         "    holder is Physics3D.Charges.Box:\n"
         "        c is Physics3D.Charges.MateConnector\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [holder.c, w]\n",
         file + ":5:5 Hinge must have at least one mateconnector belonging to a RigidBody\n"
         "m.quarn:3:9 MateConnector Arm.holder.c must be placed in a RigidBody or System\n"},
        {"16 a terrain the layer refuses",
         "Site is Physics3D.System:\n    ground is Terrain.Terrain:\n        num_elements_x: 0\n",
         "m.quarn:2:5 Terrain Site.ground of 0 x 64 heights with element size 0.25 refused: its element counts must "
         "be from 1 to 4096 and its element size positive and finite\n"},
        {"17 a placement that is not finite",
         "Scene is Physics3D.System:\n"
         "    ball is Physics3D.Bodies.RigidBody:\n"
         "        shape is Physics3D.Charges.Sphere\n"
         "        kinematics.local_transform.position.z: 1e308 * 10\n",
         "m.quarn:4:45 kinematics.local_transform.position.z of Scene.ball is NaN or infinite\n"},
        {"the language's errors as reported: analysis, then evaluation last value first",
         "Arm is Physics3D.System:\n"
         "    a is Bool: true + true\n"
         "    b is Physics3D.Bodies.RigidBdy\n"
         "    c is Real: 1e999\n"
         "    d is Bool: false + false\n",
         file + ":3:10 Type \"Physics3D.Bodies.RigidBdy\" not found\n" + file +
             ":5:16 Missing implementation (or registration)\n" + file + ":4:16 Real value out of bounds\n" + file +
             ":2:16 Missing implementation (or registration)\n"},
    };
    // The file is then loaded by its bare name, which makes the two forms of path in the expected
    // lines distinguishable: "m.quarn" as given and the absolute one in file.
    const WorkingDirectory inside(root().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten for each case. The simulation is shared too, which works
        // because a load leaves adding the assembly to its caller.
        write("m.quarn", c.text);
        printed = printedBy([&] { load_quarn_file(simulation, "m.quarn", standardBundles()); });
        // The whole output is compared, so an additional line, a missing repeat or a changed order
        // fails the case as well as a wrong text.
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "no colour off a terminal";
    }
}

// A document made from an imported scene file has no text to point into (its source id stays
// "quarn_from_kyn"): errors about it stand at the import's path in the importing file.
TEST_F(QuarnKynLoadTest, ErrorsAboutAnImportedSceneStandAtTheImport) {
    // Two massless bodies without geometry and a hinge between them.
    const std::string scene = fs::canonical(QUARN_TEST_DATA_DIR "/../../fuzz/scene-seeds/joints.kyn").string();
    write("m.quarn", "import \"" + scene + "\" as Joints\n\nTop is Physics3D.System:\n    scene is Joints\n");
    const WorkingDirectory inside(root().string());
    std::optional<Result> result;
    printed = printedBy([&] { result = load_quarn_file(simulation, "m.quarn", standardBundles()); });
    const std::string missing = ":1:8 A rigid body without geometries must have explicit mass and inertia tensor\n";
    const std::string hinge = ":1:8 Hinge must have at least one mateconnector belonging to a RigidBody\n";
    // One missing-tensor line for each of the two bodies, then the hinge's line twice. They share
    // one position because the scene has no lines of its own to tell them apart.
    EXPECT_EQ(printed, "m.quarn" + missing + "m.quarn" + missing + "m.quarn" + hinge + "m.quarn" + hinge);
}

TEST_F(QuarnKynLoadTest, LanguageErrorsComeBeforeMappingErrors) {
    // Must stand before the load: with the layer down, a text that also has a syntax error
    // produces errors from both sources in a single load, which is what the order is checked on.
    const LayerShutDown down;
    const Result result = loadString("Broken is Physics3D.System:\n    x is\n");
    const auto errors = result.errors();
    ASSERT_GE(errors.size(), 2u);
    EXPECT_GE(errors.front()->getErrorCode(), 10001u);
    EXPECT_EQ(errors.back()->getErrorCode(), KynNotInitialized);
    // This error belongs to no document, so its source id is empty and its line and column are 0,
    // printed as ":0:0".
    EXPECT_EQ(lines(errors).back(), ":0:0 KYN is not initialized, did you forget kynInit?");
}

TEST_F(QuarnKynLoadTest, ALoadAfterTheLayerWasShutDownReportsErrorThreeAndMapsNothing) {
    const LayerShutDown down;
    const Result result = loadString(kTwoSystems);
    // The text holds two systems, yet the error is reported once for the load and not once per
    // system.
    EXPECT_THAT(lines(result.errors()), ElementsAre(":0:0 KYN is not initialized, did you forget kynInit?"));
    EXPECT_EQ(printed, asPrinted(lines(result.errors())));
    // The assembly is still not null, so a caller can handle the Result as usual; it is merely
    // empty, unlike after a syntax error, where it holds the power line.
    ASSERT_NE(result.assembly(), nullptr);
    EXPECT_TRUE(result.assembly()->getAssemblies().empty()) << "not even the power line";
    EXPECT_TRUE(result.quarn_to_kyn_mapper()->getAssemblies().empty());
}

TEST_F(QuarnKynLoadTest, ASystemModelLoadsIntoItsAssembly) {
    const Result result = loadString(kTwoSystems);
    EXPECT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
    EXPECT_EQ(printed, "");

    const auto root = result.quarn_object();
    ASSERT_TRUE(root && root->getType());
    EXPECT_EQ(root->getType()->getName(), "Outer") << "the last model of the text";
    const auto mapper = result.quarn_to_kyn_mapper();
    // The mapper's assemblies are keyed by system objects, while the Result hands out the root as
    // a plain Object, hence the cast. find gives a pointer to the stored entry, null when the
    // system was not mapped.
    const auto* rootAssembly = mapper->getAssemblies().find(std::dynamic_pointer_cast<Quarn::Physics3D::System>(root));
    ASSERT_NE(rootAssembly, nullptr);
    EXPECT_EQ(result.assembly(), rootAssembly->get());
    // For text without a file the mapper's source id differs from that of the language's errors,
    // which is "<no file>".
    EXPECT_EQ(mapper->getSourceId(), "<unknown>");

    // The subsystem's assembly, then the power line.
    const auto& parts = result.assembly()->getAssemblies();
    // The size is asserted before the elements are read by index, since going past the end would
    // crash the test instead of failing it.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->getName().str(), "Outer.inner") << "named after the system object";
    EXPECT_EQ(parts[0]->getFrame()->getLocalTranslate(), kyn::Vec3(1, 2, 3));
    EXPECT_EQ(parts[1].get(), mapper->getPowerLine().get());
    EXPECT_EQ(parts[1]->getName().str(), "QuarnPowerLine");

    // The caller adds the assembly and steps.
    EXPECT_TRUE(simulation->getAssemblies().empty());
    // Adding and stepping shows that the mapped assembly is usable in a simulation and not just
    // well formed; the time stamp moves past zero with the step.
    EXPECT_TRUE(simulation->add(result.assembly()));
    simulation->stepForward();
    EXPECT_GT(simulation->getTimeStamp(), 0);
}

TEST_F(QuarnKynLoadTest, AGivenModelNameChoosesThatModel) {
    const Result result = loadString(kTwoSystems, "Inner");
    ASSERT_TRUE(result.quarn_object() && result.quarn_object()->getType());
    EXPECT_EQ(result.quarn_object()->getType()->getName(), "Inner");
    // Inner carries the translation (1, 2, 3) itself: as the root it is on the assembly of the
    // Result, while in the load of Outer it is on the first child.
    EXPECT_EQ(result.assembly()->getFrame()->getLocalTranslate(), kyn::Vec3(1, 2, 3));
}

TEST_F(QuarnKynLoadTest, ValidateIsTrueOnlyWithoutAnyErrorAndPrintsWhatItFinds) {
    write("good.quarn", kTwoSystems);
    write("thing.quarn", "Thing:\n    x is Real: 1\n");
    const WorkingDirectory inside(root().string());
    // Starts as false, so the true expected for the good file must come from the call.
    bool valid = false;
    EXPECT_EQ(printedBy([&] { valid = validate_quarnfile(simulation, "good.quarn", standardBundles()); }), "");
    EXPECT_TRUE(valid);
    printed = printedBy([&] { valid = validate_quarnfile(simulation, "thing.quarn", standardBundles()); });
    EXPECT_FALSE(valid) << "a model that evaluates but cannot be mapped";
    // The source id is the relative path as passed in, which is why the working directory is set
    // to the root above.
    EXPECT_EQ(printed, asPrinted({"thing.quarn:1:1 Expected Model to inherit one of Body, Geometry or System"}));
    // The simulation stays usable: the dropped assemblies were never added.
    EXPECT_TRUE(simulation->getAssemblies().empty());
    simulation->stepForward();
}

TEST_F(QuarnKynLoadTest, ParseAndEvaluatePrintsNothingAndMapsNothing) {
    std::pair<std::shared_ptr<Quarn::Core::Object>, Quarn::Errors> evaluated;
    // The name matches no model in the text. The failure is told by the null object and the single
    // error code alone, where a load would have printed the error too.
    EXPECT_EQ(printedBy([&] { evaluated = parse_and_evaluate_string(standardBundles(), kTwoSystems, "Nope"); }), "");
    EXPECT_EQ(evaluated.first, nullptr);
    EXPECT_THAT(codes(evaluated.second), ElementsAre(Quarn::ErrorCode::ModelDeclarationNotFound));

    evaluated = parse_and_evaluate_string(standardBundles(), kTwoSystems, "");
    ASSERT_TRUE(evaluated.first && evaluated.first->getType());
    EXPECT_EQ(evaluated.first->getType()->getName(), "Outer");
    EXPECT_TRUE(evaluated.second.empty());
    EXPECT_TRUE(simulation->getAssemblies().empty());
}

// One text goes through both roads. Evaluating alone finds no plug-in for the import; the load
// gets past that point and fails later, on the content of the file.
TEST_F(QuarnKynLoadTest, OnlyTheLoadFunctionsImportSceneFiles) {
    // The file is empty but must exist, so that the import does not fail for want of a file before
    // a plug-in is looked for.
    const fs::path scene = write("scene.kyn", "");
    const std::string text = "import \"" + scene.string() + "\" as Scene\n\nM is Physics3D.System\n";

    const auto evaluated = parse_and_evaluate_string(standardBundles(), text, "M");
    EXPECT_THAT(codes(evaluated.second), ::testing::Contains(Quarn::ErrorCode::NoPluginForImport));

    const Result loaded = loadString(text, "M");
    EXPECT_THAT(codes(loaded.errors()), ::testing::Not(::testing::Contains(Quarn::ErrorCode::NoPluginForImport)));
    EXPECT_THAT(codes(loaded.errors()), ::testing::Contains(Quarn::ErrorCode::InvalidImportedFile))
        << "the scene-file plug-in was asked, and cannot read scenes yet";
}

TEST_F(QuarnKynLoadTest, CopiesOfAResultShareTheMapperAndKeepTheAssemblyAlive) {
    // These three watch without owning: none keeps its object alive, so whether they are still
    // valid tells who else holds it.
    kyn::observer_ptr<kynSDK::Assembly> assembly;
    std::weak_ptr<QuarnToKynMapper> mapper;
    std::weak_ptr<Quarn::Core::Object> root;
    {
        std::optional<Result> copy;
        {
            // The original lives in this inner scope only. After it ends, copy is the last Result,
            // and the checks that follow depend on its share alone.
            const Result result = loadString(kTwoSystems);
            assembly = result.assembly();
            copy.emplace(result);
            EXPECT_EQ(copy->quarn_to_kyn_mapper(), result.quarn_to_kyn_mapper());
            EXPECT_EQ(copy->quarn_object(), result.quarn_object());
            EXPECT_EQ(copy->assembly(), result.assembly());
        }
        EXPECT_TRUE(assembly.valid()) << "the copy holds the assembly";
        // Both weak pointers are taken from the copy while it lives. When the outer scope ends,
        // all three watchers must report their objects gone; a remaining owner, such as the
        // simulation, would make the last checks fail.
        mapper = copy->quarn_to_kyn_mapper();
        root = copy->quarn_object();
        EXPECT_FALSE(mapper.expired());
        EXPECT_FALSE(root.expired());
    }
    EXPECT_FALSE(assembly.valid());
    EXPECT_TRUE(mapper.expired());
    EXPECT_TRUE(root.expired());
}

TEST_F(QuarnKynLoadTest, RegisteredPluginsAreUrdfThenSceneFilesWithTheGivenCache) {
    // Finds the cache through the plug-ins of the context. Plug-ins of another type are passed
    // over by the cast, and null comes back both when no scene plug-in is there and when it has no
    // cache; the count checked below tells these apart.
    const auto sceneCacheOf = [](Quarn::Core::Api::QuarnContext& context) -> std::shared_ptr<KynCache> {
        std::shared_ptr<KynCache> cache;
        for (const auto& plugin : Quarn::Core::Api::getRegisteredPlugins(context)) {
            if (auto scene = std::dynamic_pointer_cast<KynPlugin>(plugin)) {
                cache = scene->getCache();
            }
        }
        return cache;
    };
    // The braces matter: with round brackets after the vector type this line would declare a
    // function instead of a context.
    Quarn::Core::Api::QuarnContext withoutCache(std::vector<std::string>{});
    register_plugins(withoutCache);
    EXPECT_EQ(Quarn::Core::Api::getRegisteredPlugins(withoutCache).size(), 3u) << ".urdf, .kyn, .akyn";
    EXPECT_EQ(sceneCacheOf(withoutCache), nullptr);

    Quarn::Core::Api::QuarnContext withCache(std::vector<std::string>{});
    const auto cache = std::make_shared<KynCache>();
    register_plugins(withCache, cache);
    // Compares pointers, so the plug-in must hold the very cache passed in and not a copy of it.
    EXPECT_EQ(sceneCacheOf(withCache), cache);
}

// Needs no fixture, as the null simulation is refused with an exception of its own type and not
// with an error in a Result. No m.quarn is written here, so the second call would otherwise have
// nothing to read.
TEST(QuarnKynLoadFunctions, NullSimulationIsRefused) {
    EXPECT_THROW(load_quarn_string(nullptr, "M is Physics3D.System\n", standardBundles()), std::invalid_argument);
    EXPECT_THROW(validate_quarnfile(nullptr, "m.quarn", standardBundles()), std::invalid_argument);
}

TEST(QuarnKynLoadFunctions, EmptyModelNameMeansNone) {
    EXPECT_EQ(nulloptIfEmpty(""), std::nullopt);
    EXPECT_EQ(nulloptIfEmpty("M"), std::optional<std::string>("M"));
}

// A model imports what lies next to it wherever it is loaded from (D87): a relative import path
// that names no file in the working directory is read beside the importing file.
TEST_F(QuarnKynLoadTest, AnImportBesideTheModelIsFoundFromAnotherWorkingDirectory) {
    write("robots/arm.urdf", "<robot name=\"arm\"><link name=\"base\"/></robot>\n");
    write("robots/use_arm.quarn", "import \"arm.urdf\" as Imported\nCell is Imported\n");
    write("robots/use_missing.quarn", "import \"missing.urdf\" as Imported\nCell is Imported\n");
    // Writing a file is what creates the directory. It holds no arm.urdf, so the import below can
    // succeed only by looking beside the importing file.
    write("elsewhere/.keep", "");
    const WorkingDirectory inside((root() / "elsewhere").string());
    std::optional<Result> result;
    printed = printedBy([&] { result = load_quarn_file(simulation, "../robots/use_arm.quarn", standardBundles()); });
    // The printed text is added to the failure message, so a failing import shows its reason.
    EXPECT_TRUE(result->errors().empty()) << printed;
    ASSERT_TRUE(result->quarn_object() && result->quarn_object()->getType());
    EXPECT_EQ(result->quarn_object()->getType()->getName(), "Cell");

    // Found nowhere: reported with the path as written.
    printed = printedBy([&] { result = load_quarn_file(simulation, "../robots/use_missing.quarn", standardBundles()); });
    // The path in front of the position is left out of the comparison; what matters is that the
    // message names "missing.urdf" as written in the import and not a path joined with the model's
    // directory.
    EXPECT_THAT(printed, HasSubstr(":1:8 Imported file \"missing.urdf\" not found\n"));
}

}  // namespace
}  // namespace load_test
}  // namespace QuarnKyn
