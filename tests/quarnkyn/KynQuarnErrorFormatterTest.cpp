// The mapper's error codes, their rendering, and where the mapper positions its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace kyn_quarn_error_formatter_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using Quarn::Testing::LogCapture;

// Uses a new formatter for each call, so no state carries over between renderings. The error is
// dereferenced and must not be null.
std::string render(const std::shared_ptr<Quarn::Error>& error) {
    KynQuarnErrorFormatter formatter;
    return formatter.format(*error);
}

// Covers the codes whose text needs no parameter. Each is rendered as source id, line and column
// joined by colons, then a space and the text.
TEST(KynQuarnErrorFormatter, EveryPlainCodeRendersItsText) {
    // The last two rows, 0 and 31, have no text of their own and fall back to the message that
    // carries the number. InvalidTriMesh takes the same fallback, which shows its code to be 10. A
    // new code with its own text needs a row here.
    const std::pair<unsigned long, std::string> texts[] = {
        {UnexpectedModelType, "Expected Model to inherit one of Body, Geometry or System"},
        {MissingBodyConnector, "Hinge must have at least one mateconnector belonging to a RigidBody"},
        {KynNotInitialized, "KYN is not initialized, did you forget kynInit?"},
        {ParallelMateConnectorAxes, "main_axis and normal in MateConnector must not be parallel"},
        {InvalidObjFile, "Invalid .obj file"},
        {InvalidFrictionModel, "Invalid friction model"},
        {DuplicateKynAnnotation, "Duplicate kyn annotation"},
        {MissingInstanceGeometry, "Instance must be associated with a valid geometry"},
        {InvalidTriMesh, "Unknown Error with error code 10"},
        {MissingMassProperties, "A rigid body without geometries must have explicit mass and inertia tensor"},
        {NegativeMass, "A rigid body's mass cannot be negative"},
        {InertiaNotPositiveDefinite, "A rigid body's inertia tensor must be positive definite"},
        {DuplicateMaterialPair, "Two surface contact models have the same material pair referenced"},
        {MateChargesOnOneBody, "A mate's charges must not all belong to one body"},
        {RefusedDensity, "A material's density must be finite and not negative"},
        {0, "Unknown Error with error code 0"},
        {31, "Unknown Error with error code 31"},
    };
    // One capture spans the whole loop, so the check after it proves that no row warned, not even
    // the rows that end in the fallback text.
    LogCapture log;
    for (const auto& [code, text] : texts) {
        // The code is streamed into the failure message because all rows share one assertion, and
        // the position alone would not tell which row failed.
        EXPECT_EQ(render(Quarn::Error::create(code, 4, 7, "model.quarn")), "model.quarn:4:7 " + text) << code;
    }
    EXPECT_TRUE(log.texts(spdlog::level::warn).empty());
    // An empty source id and a zero position are printed as they are: nothing before the first
    // colon, then 0:0. The formatter does not drop or replace them.
    EXPECT_EQ(render(Quarn::Error::create(KynNotInitialized, 0, 0, "")),
              ":0:0 KYN is not initialized, did you forget kynInit?");
}

// Every code here is rendered twice, once from an error that carries a string and once from a
// plain one. The plain error must still give a readable sentence, and the warning in the log tells
// that the parameter was left out.
TEST(KynQuarnErrorFormatter, CodesWithAParameterNameItOrWarnWithoutIt) {
    // The two texts leave out the "m:2:3 " prefix, which the loop adds. The warning is the
    // complete log line.
    struct Case {
        unsigned long code;
        std::string withParameter;
        std::string without;
        std::string warning;
    };
    // Every row gets the same parameter, "meshes/arm.obj", whether the code normally names a path
    // or a member, so the string shows exactly where the formatter inserts it. Without it, some
    // texts just drop the name, as in "Path is not absolute", and others put a general subject in
    // its place.
    const Case cases[] = {
        {PathNotAbsolute, "Path meshes/arm.obj is not absolute", "Path is not absolute",
         "KYNQuarnError::PathNotAbsolute is missing Class - please report this error to developers!"},
        {MisplacedMateConnector, "MateConnector meshes/arm.obj must be placed in a RigidBody or System",
         "MateConnector must be placed in a RigidBody or System",
         "KYNQuarnError::MisplacedMateConnector is missing Class - please report this error to developers!"},
        {RefusedTerrainSize,
         "Terrain meshes/arm.obj refused: its element counts must be from 1 to 4096 and its element size positive "
         "and finite",
         "Terrain refused: its element counts must be from 1 to 4096 and its element size positive and finite",
         "KYNQuarnError::RefusedTerrainSize is missing its sizes - please report this error to developers!"},
        {NonFiniteMember, "meshes/arm.obj is NaN or infinite",
         "A rigid body's placement, velocity or mass is NaN or infinite",
         "KYNQuarnError::NonFiniteMember is missing Class - please report this error to developers!"},
        {RefusedGeometrySize, "meshes/arm.obj is negative, zero or not finite",
         "A contact geometry's size is negative, zero or not finite",
         "KYNQuarnError::RefusedGeometrySize is missing its member - please report this error to developers!"},
        {RefusedFrictionCoefficient, "meshes/arm.obj must be finite and not negative",
         "A dry friction's coefficient must be finite and not negative",
         "KYNQuarnError::RefusedFrictionCoefficient is missing its member - please report this error to developers!"},
        {RefusedRestitution, "meshes/arm.obj must be from 0 to 1", "A normal restitution must be from 0 to 1",
         "KYNQuarnError::RefusedRestitution is missing its member - please report this error to developers!"},
        {RefusedStiffnessOrDamping, "meshes/arm.obj must be finite and not negative",
         "A spring's stiffness or a damper's damping must be finite and not negative",
         "KYNQuarnError::RefusedStiffnessOrDamping is missing its member - please report this error to developers!"},
        {ZeroLengthConnectorAxis, "meshes/arm.obj must not be of zero length",
         "A MateConnector's main_axis and normal must not be of zero length",
         "KYNQuarnError::ZeroLengthConnectorAxis is missing its member - please report this error to developers!"},
        {ZeroLengthRotation, "meshes/arm.obj must not be of zero length", "A rotation quaternion must not be of zero length",
         "KYNQuarnError::ZeroLengthRotation is missing its member - please report this error to developers!"},
        {RefusedNonFiniteNumber, "meshes/arm.obj must be finite", "A number the mapping reads must be finite",
         "KYNQuarnError::RefusedNonFiniteNumber is missing its member - please report this error to developers!"},
        {RefusedNotAboveZero, "meshes/arm.obj must be finite and above zero",
         "A motor's gain, a Young's modulus or a contact's normal stiffness must be finite and above zero",
         "KYNQuarnError::RefusedNotAboveZero is missing its member - please report this error to developers!"},
        {RefusedNaN, "meshes/arm.obj must not be NaN", "A range's end must not be NaN",
         "KYNQuarnError::RefusedNaN is missing its member - please report this error to developers!"},
        {RefusedLowerBound, "meshes/arm.obj must not be NaN or +infinity",
         "A lower effort limit must not be NaN or +infinity",
         "KYNQuarnError::RefusedLowerBound is missing its member - please report this error to developers!"},
        {RefusedUpperBound, "meshes/arm.obj must not be NaN or -infinity",
         "An upper effort limit must not be NaN or -infinity",
         "KYNQuarnError::RefusedUpperBound is missing its member - please report this error to developers!"},
    };
    for (const auto& c : cases) {
        // A new capture for each row. With one shared by the loop, the warnings of earlier rows
        // would still be in the list and ElementsAre, which wants exactly one, would fail from the
        // second row on.
        LogCapture log;
        EXPECT_EQ(render(Quarn::StringParameterError::create(c.code, 2, 3, "m", "meshes/arm.obj")),
                  "m:2:3 " + c.withParameter);
        // Must stand between the two renderings, since the next one is expected to warn.
        EXPECT_TRUE(log.texts(spdlog::level::warn).empty());
        EXPECT_EQ(render(Quarn::Error::create(c.code, 2, 3, "m")), "m:2:3 " + c.without);
        EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre(c.warning));
    }
}

// The expected text comes from the language's own formatter instead of fixed strings, so this test
// holds when the language rewords a message. What it pins down is that the mapper's formatter
// gives the same result for these errors.
TEST(KynQuarnErrorFormatter, LanguageErrorsRenderAsTheLanguageRendersThem) {
    Quarn::ErrorFormatter language;
    const std::shared_ptr<Quarn::Error> errors[] = {
        Quarn::StringParameterError::create(20001, 5, 9, "m.quarn", "Physics3D.Nothing"),
        Quarn::Error::create(10007, 1, 2, "<no file>"),
        Quarn::StringParameterError::create(7, 1, 1, "m", "text"),  // a mapper code without parameter text
        Quarn::CycleFoundError::create(3, 4, "m", "Model", "a -> b"),
    };
    for (const auto& error : errors) {
        EXPECT_EQ(render(error), language.format(*error)) << error->getErrorCode();
    }
}

// Model trees evaluated in a context that stays alive, as during a load's mapping (the context's
// syntax trees link a model to the models it extends only while it lives).
class QuarnKynErrorPositionTest : public ::testing::Test {
protected:
    // Evaluates the text with all standard bundles registered and no file path, which is why
    // positions in it read "<no file>". The result is null when the root is not a System, so
    // callers assert it. A second call replaces the context and with it the syntax trees behind
    // the first result, so each test calls this once.
    std::shared_ptr<Quarn::Physics3D::System> evaluate(const std::string& text) {
        context = std::make_unique<Quarn::Core::Api::QuarnContext>(resolve_bundle_paths(standardBundles()));
        register_bundles(*context);
        const auto root = Quarn::Core::Api::loadModelFromString(text, std::nullopt, *context);
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        // The test goes on, and the caller's ASSERT on the result stops it if there is no root.
        EXPECT_FALSE(context->hasErrors()) << ::testing::PrintToString(lines(context->getErrors()));
        return std::dynamic_pointer_cast<Quarn::Physics3D::System>(root);
    }

    // Declared first and so destroyed last: the syntax trees outlive the mapper, and the objects
    // held by a test body are gone before it.
    std::unique_ptr<Quarn::Core::Api::QuarnContext> context;
    // Has to be declared before the mapper, whose initializer reads it. Members are initialized in
    // the order of their declaration.
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // The source id given here is a fallback. It shows up only for an object that has no place in
    // any document, as the last check of the placement test shows.
    QuarnToKynMapper mapper{simulation, "mapped.quarn"};
};

// A key is looked up from the model towards its bases, and the error takes the line and the source
// id of the first assignment found. It may therefore point into a different document than the
// model's own.
TEST_F(QuarnKynErrorPositionTest, ErrorsFromKeysStandAtTheAssignmentInItsOwnDocument) {
    const auto system = evaluate(
        "Base is Physics3D.System:\n"
        "    gain is Real: 2\n"
        "\n"
        "M is Base:\n"
        "    gain: 3\n"
        "    own is Real: 1\n");
    ASSERT_TRUE(system);
    mapper.reportErrorFromKey("own", MissingBodyConnector, *system);
    mapper.reportErrorFromKey("gain", MissingBodyConnector, *system);
    // Assigned in the Physics3D bundle only: the bundle file is the source.
    mapper.reportErrorFromKey("kinematically_controlled", MissingBodyConnector, *system);

    const auto errors = mapper.getErrorReporter()->getErrors();
    // An ASSERT, because the checks below index into the list. The errors are kept in the order in
    // which they were reported.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_THAT(lines({errors[0]}), ElementsAre("<no file>:6:5 Hinge must have at least one mateconnector belonging to a RigidBody"));
    EXPECT_EQ(errors[1]->getLine(), 5u) << "the model's own assignment before its base's";
    EXPECT_THAT(errors[2]->getSourceId(), ::testing::EndsWith("Physics3D/System.quarn"));
    // The exact line is left open, so edits to the bundle file do not break the test. It only has
    // to be a real position, not 0.
    EXPECT_GT(errors[2]->getLine(), 0u);
}

// A wrong key is a mistake in the calling code and not in the user's model, so it goes to the log
// and leaves the reporter empty.
TEST_F(QuarnKynErrorPositionTest, KeysThatNoAssignmentTargetsAreLoggedNotReported) {
    // twice is a member of M, but a function and not an assignment, so as a key it is just as
    // invalid as a name that does not exist.
    const auto system = evaluate(
        "M is Physics3D.System:\n"
        "    fn twice(x: Real) -> Real\n");
    ASSERT_TRUE(system);
    // Created after the evaluation, so messages logged while loading the bundles cannot get into
    // the exact list compared below.
    LogCapture log;
    mapper.reportErrorFromKey("nothing", MissingBodyConnector, *system);
    mapper.reportErrorFromKey("twice", MissingBodyConnector, *system);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("Invalid key nothing for M", "Invalid key twice for M"));

    // A system made without a model names the object instead.
    Quarn::Physics3D::System bare;
    // There is no model to search or to take a name from here. The call must still return normally
    // and report nothing.
    mapper.reportErrorFromKey("nothing", MissingBodyConnector, bare);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
}

// Goes through the fallbacks in turn: the assignment of a member, the declaration of the object,
// the name of the root model, the nearest place in the user's text, and at last no position at
// all.
TEST_F(QuarnKynErrorPositionTest, ObjectsArePlacedWhereTheirMemberOrTheyWereWritten) {
    // Positions to compare with: M is at 1:1, sub at 3:5, and the assignment to
    // local_transform.position.x at 4:9. The columns follow from indents of four and eight spaces.
    const auto system = evaluate(
        "M is Physics3D.System:\n"
        "    x is Real: 1\n"
        "    sub is Physics3D.System:\n"
        "        local_transform.position.x: 2\n");
    ASSERT_TRUE(system);
    // The loop keeps the last System among the member values of M. The text declares a single one,
    // sub.
    std::shared_ptr<Quarn::Physics3D::System> sub;
    for (const auto& member : system->getValues<Quarn::Physics3D::System>()) {
        sub = member;
    }
    ASSERT_TRUE(sub);
    // Renders position and message as one string, so each check below compares both at once.
    const auto at = [](const std::shared_ptr<Quarn::Error>& error) {
        KynQuarnErrorFormatter formatter;
        return formatter.format(*error);
    };
    // The object where it was declared; a member where its value was written.
    EXPECT_EQ(at(mappingError(NegativeMass, *sub, {}, mapper)),
              "<no file>:3:5 A rigid body's mass cannot be negative");
    // The names are tried in order. "nothing" matches no member and is passed over, then
    // "local_transform" matches the assignment at 4:9, although that line sets only a part of the
    // transform.
    EXPECT_EQ(at(mappingError(NegativeMass, *sub, {"nothing", "local_transform"}, mapper)),
              "<no file>:4:9 A rigid body's mass cannot be negative");
    // The root has no declaration of its own: its model's name.
    EXPECT_EQ(at(mappingError(NegativeMass, *system, {}, mapper)),
              "<no file>:1:1 A rigid body's mass cannot be negative");
    // A member object made by a bundle's declaration, not written in the user's text: the nearest
    // declaration of the user's text that leads to it.
    const auto transform = sub->getObject("local_transform");
    ASSERT_TRUE(transform);
    // The text never assigns rotation, so neither the member nor the transform itself has a place
    // there. The assignment through local_transform at 4:9 is the closest written line that leads
    // to the object.
    EXPECT_EQ(at(mappingError(NegativeMass, *transform, {"rotation"}, mapper)),
              "<no file>:4:9 A rigid body's mass cannot be negative");
    // The place the rules give an object: the member that declares it in its owner's model;
    // without an owner, a model or an assignment of that name, line 0 and column 0.
    const RuledPlace declared = placeOfMemberDeclaring(*sub, "mapped.quarn");
    // The token is the declared name itself, so its position is where the word sub begins, at 3:5.
    EXPECT_EQ(declared.token.line, 3u);
    EXPECT_EQ(declared.token.column, 5u);
    EXPECT_EQ(std::string(declared.token.lexeme), "sub");
    EXPECT_EQ(placeOfMemberDeclaring(*system, "mapped.quarn").token.line, 0u);
    // Nothing to place: no position, the mapper's source id.
    const Quarn::Core::Object empty;
    EXPECT_EQ(placeOfMemberDeclaring(empty, "mapped.quarn").token.line, 0u);
    // With neither a model nor an owner, every fallback fails. The mapper's source id then stands
    // in front of 0:0, so the message still names a document.
    EXPECT_EQ(at(mappingError(NegativeMass, empty, {}, mapper)), "mapped.quarn:0:0 A rigid body's mass cannot be negative");
}

}  // namespace
}  // namespace kyn_quarn_error_formatter_test
}  // namespace QuarnKyn
