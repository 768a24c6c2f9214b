// The shape cache, the scene-file plug-in that fills it, and conversions through plug-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "core/BundleTreeFixture.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/KynPlugin.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace kyn_cache_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using Quarn::Testing::LogCapture;

// Each call makes a new shape with a UUID of its own, so two boxes of equal size still differ by
// pointer and by cache key. The returned reference keeps the shape alive after a geometry has
// given it up.
kyn::ref_ptr<kynCollide::Shape> box(double size) {
    return new kynCollide::Box(kyn::Vec3(size, size, size));
}

// Lookups use the text form of the UUID. It has to match the form under which the cache files a
// shape, or the reads in these tests would find nothing.
std::string key(const kyn::ref_ptr<kynCollide::Shape>& shape) {
    return shape->getUuid().str();
}

// Takes one key from absent to written to consumed. Reads return an optional, so an absent key is
// nullopt and not a null shape, and consumption is a mark beside the entry that removes nothing.
TEST(KynCache, ReadsChangeNothingAndConsumedKeysStillRead) {
    KynCache cache;
    const auto shape = box(1);
    shape->setLocalTransform(kyn::AffineMatrix4x4::translate(kyn::Vec3(0, 0, 2)));
    EXPECT_EQ(cache.readCollisionShape(key(shape)), std::nullopt);
    EXPECT_EQ(cache.readCollisionShapeAndTransform(key(shape)), std::nullopt);

    cache.writeCollisionShape(shape);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(cache.readCollisionShape(key(shape)));
    EXPECT_EQ(cache.readCollisionShape(key(shape))->get(), shape.get()) << "the shape itself, not a copy";
    const auto entry = cache.readCollisionShapeAndTransform(key(shape));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->second.getTranslate(), kyn::Vec3(0, 0, 2));

    EXPECT_FALSE(cache.isConsumed(key(shape)));
    cache.flagAsConsumed(key(shape));
    // Flagging is repeated on purpose: the second call must leave the key consumed, not toggle it
    // back.
    cache.flagAsConsumed(key(shape));
    EXPECT_TRUE(cache.isConsumed(key(shape)));
    EXPECT_EQ(cache.readCollisionShape(key(shape))->get(), shape.get());

    // A key the cache holds no shape for can be consumed too.
    cache.flagAsConsumed("never-written");
    EXPECT_TRUE(cache.isConsumed("never-written"));
    EXPECT_EQ(cache.readCollisionShape("never-written"), std::nullopt);
    // One shape was written, so the size is 1. A read that inserted an entry on a miss, or a flag
    // that counted as one, would make it 2 because of "never-written".
    EXPECT_EQ(cache.size(), 1u);
}

// The last write wins for the whole entry. The shape and its transform must be replaced together,
// or a reader would place the new shape at the old one's offset.
TEST(KynCache, ASecondShapeUnderOneUuidReplacesTheFirstWithAWarning) {
    KynCache cache;
    const auto first = box(1);
    const auto second = box(2);
    // Done before either write, so that both shapes produce the same key and key(first) also finds
    // the second shape.
    second->setUuid(first->getUuid());
    second->setLocalTransform(kyn::AffineMatrix4x4::translate(kyn::Vec3(5, 0, 0)));
    // The capture has to exist before the writes. ElementsAre accepts exactly one warning, so the
    // first write must be silent and only the second may warn.
    LogCapture log;
    cache.writeCollisionShape(first);
    cache.writeCollisionShape(second);
    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre("Cache collision for shape uuid: " + key(first)));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.readCollisionShape(key(first))->get(), second.get());
    EXPECT_EQ(cache.readCollisionShapeAndTransform(key(first))->second.getTranslate(), kyn::Vec3(5, 0, 0));
}

// The scene holds one body at the top, one body in a nested assembly and one geometry outside any
// body, so the walk has to descend into assemblies and tell the three cases apart. The local
// references keep the shapes alive, which keeps the pointer comparisons valid after the move.
TEST(KynCache, CachingMovesTheShapesOfBodyGeometriesOnly) {
    kyn::ref_ptr<kynSDK::Assembly> scene = new kynSDK::Assembly;
    kyn::ref_ptr<kynSDK::Assembly> nested = new kynSDK::Assembly;
    scene->add(nested);

    const auto single = box(1);
    kyn::ref_ptr<kynCollide::Geometry> singleGeometry = new kynCollide::Geometry(single);
    kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
    body->add(singleGeometry);
    scene->add(body);

    // Two shapes in one geometry: each child is cached, not their container.
    const auto left = box(2);
    const auto right = box(3);
    kyn::ref_ptr<kynCollide::Geometry> pair = new kynCollide::Geometry;
    // The offsets are given to the geometry and not set on the boxes. Opposite signs show below
    // that each child is filed with its own transform: left comes back at -1 and right at 1.
    pair->add(left, kyn::AffineMatrix4x4::translate(kyn::Vec3(-1, 0, 0)));
    pair->add(right, kyn::AffineMatrix4x4::translate(kyn::Vec3(1, 0, 0)));
    kyn::ref_ptr<kyn::RigidBody> nestedBody = new kyn::RigidBody;
    nestedBody->add(pair);
    nested->add(nestedBody);

    // A geometry of no body keeps its shape.
    const auto loose = box(4);
    kyn::ref_ptr<kynCollide::Geometry> looseGeometry = new kynCollide::Geometry(loose);
    scene->add(looseGeometry);

    KynCache cache;
    cache.cacheShapes(scene);
    // One shape from the single geometry plus two from the pair makes 3. Caching the loose box as
    // well would give 4.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.readCollisionShape(key(single))->get(), single.get());
    EXPECT_EQ(cache.readCollisionShapeAndTransform(key(left))->second.getTranslate(), kyn::Vec3(-1, 0, 0));
    EXPECT_EQ(cache.readCollisionShapeAndTransform(key(right))->second.getTranslate(), kyn::Vec3(1, 0, 0));
    EXPECT_EQ(cache.readCollisionShape(key(loose)), std::nullopt);
    // Caching takes the shapes out of their geometries, so a caller that still needs a body's
    // geometry filled must not expect it after cacheShapes.
    EXPECT_TRUE(singleGeometry->getShapes().empty());
    EXPECT_TRUE(pair->getShapes().empty());
    EXPECT_THAT(looseGeometry->getShapes(), ElementsAre(loose));

    // A container that is a geometry's own shape leaves with its children.
    kyn::ref_ptr<kynCollide::Container> container = new kynCollide::Container;
    const auto inner = box(5);
    container->add(inner);
    kyn::ref_ptr<kynCollide::Geometry> holder = new kynCollide::Geometry(container);
    kyn::ref_ptr<kyn::RigidBody> third = new kyn::RigidBody;
    third->add(holder);
    kyn::ref_ptr<kynSDK::Assembly> other = new kynSDK::Assembly;
    other->add(third);
    cache.cacheShapes(other);
    EXPECT_EQ(cache.readCollisionShape(key(inner))->get(), inner.get());
    // Only the leaf shape gets a key. A lookup by the container's UUID misses, even though the
    // container has left the geometry.
    EXPECT_EQ(cache.readCollisionShape(container->getUuid().str()), std::nullopt);
    EXPECT_TRUE(holder->getShapes().empty());
}

// A file that cannot be read still yields a document, only without members, and the failure is
// told through the reporter. Callers therefore have to look at the error count and not just test
// the pointer.
TEST(KynPlugin, ImportsSceneFilesByPathAndReportsThoseThatCannotBeRead) {
    const auto cache = std::make_shared<KynCache>();
    KynPlugin plugin(cache);
    EXPECT_THAT(plugin.extensions(), ElementsAre(".kyn", ".akyn"));
    EXPECT_FALSE(plugin.keyShouldBeSource());
    EXPECT_EQ(plugin.getPrecision(), 10);
    plugin.setPrecision(4);
    EXPECT_EQ(plugin.getPrecision(), 4);
    EXPECT_EQ(plugin.getCache(), cache);
    // There is no simulation until the first parse. The check after the parse shows that one
    // exists even when the file could not be read.
    EXPECT_EQ(plugin.getSimulation(), nullptr);

    Quarn::ErrorReporter reporter;
    // Without an import there is no token to point at, so the error stands at 1:1. The path then
    // shows twice in the text, first as the source id and again inside the message.
    const auto document = plugin.parse("/scenes/robot.kyn", nullptr, reporter);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->getMembers().empty());
    EXPECT_EQ(document->getSourceId(), "quarn_from_kyn");
    EXPECT_NE(plugin.getSimulation(), nullptr);
    ASSERT_EQ(reporter.getErrorCount(), 1u);
    EXPECT_EQ(reporter.getErrors()[0]->getErrorCode(), Quarn::ErrorCode::InvalidImportedFile);
    EXPECT_THAT(lines(reporter.getErrors()),
                ElementsAre("/scenes/robot.kyn:1:1 Invalid imported file: /scenes/robot.kyn: not a regular file"));
}

// Writes a scene to disk and imports it again, so the shapes that reach the cache come from the
// file and not from the objects built here.
TEST(KynPlugin, ExportsTheSceneAndCachesItsShapes) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody("box");
    kyn::ref_ptr<kynCollide::Shape> shape = box(0.5);
    body->add(new kynCollide::Geometry(shape.get()));
    body->getFrame()->setLocalTranslate(kyn::Vec3(0.1, 0, 0));
    assembly->add(body.get());
    // A single triangle, from three vertices and the indices 0, 1, 2. It goes into the assembly
    // without a body, unlike the box.
    kyn::ref_ptr<kynCollide::Trimesh> ground =
        kynUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    assembly->add(new kynCollide::Geometry(ground.get()));
    // The process id keeps test processes running at the same time out of each other's directory.
    // The extra dot in the file name matters: the stem is "scene.big", which has to become the
    // model name "scene_big".
    const auto dir = std::filesystem::temp_directory_path() / ("kyn_plugin_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "scene.big.kyn").string();
    ASSERT_TRUE(kynIO::writeFile(path, simulation.get(), assembly.get()));

    const auto cache = std::make_shared<KynCache>();
    KynPlugin plugin(cache);
    Quarn::ErrorReporter reporter;
    const auto document = plugin.parse(path, nullptr, reporter);
    // Removed before the first check, so a failed assertion leaves no directory behind. The checks
    // after it also show that the document, cache and simulation no longer need the file.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(reporter.getErrorCount(), 0u);
    ASSERT_TRUE(document && !document->getMembers().empty());
    // The root model is the last member of the document, hence back().
    const auto* root = dynamic_cast<Quarn::ModelDeclaration*>(document->getMembers().back().get());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "scene_big") << "the file's stem, dots replaced";
    // The key comes from the shape that was written out, so the lookup succeeds only if the UUID
    // survives the trip through the file.
    EXPECT_TRUE(cache->readCollisionShape(shape->getUuid().str())) << "body shapes are cached by their UUID";
    EXPECT_TRUE(cache->readCollisionShape(ground->getUuid().str())) << "so are meshes without a body";
    ASSERT_TRUE(plugin.getSimulation());
    EXPECT_EQ(plugin.getSimulation()->getAssemblies().size(), 1u);
    // A load's context releases the links an imported tree holds back to itself; here the test does.
    document->unbind();
}

// The import supplies three things: its annotations are the settings, its last type segment names
// the root model, and its path token gives errors their position.
TEST(KynPlugin, ImportSettingsNameAndPositionComeFromTheImport) {
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody("part");
    // Automatic generation is turned off before the mass is set, so the 0.5 looked for in the
    // printed text is the explicit value.
    body->getMassProperties()->setAutoGenerateMask(0);
    body->getMassProperties()->setMass(0.5);
    assembly->add(body.get());
    const auto dir = std::filesystem::temp_directory_path() / ("kyn_import_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "robot.kyn").string();
    ASSERT_TRUE(kynIO::writeFile(path, nullptr, assembly.get()));

    // For tokens whose position no check looks at, hence 0, 0. The callers pass string literals
    // only, so the text outlives the tokens made from it.
    const auto token = [](Quarn::TokenType type, const char* text) { return Quarn::Token(type, text, 0, 0); };
    const auto annotation = [&](const char* key, Quarn::Token value) {
        return Quarn::Annotation::create(token(Quarn::TokenType::Identifier, key), Quarn::Constant::create(value));
    };
    const auto import = Quarn::Import::create(
        Quarn::Token(Quarn::TokenType::String, "\"robot.kyn\"", 3, 8),
        {token(Quarn::TokenType::Identifier, "Robots"), token(Quarn::TokenType::Identifier, "Arm")},
        {annotation("discard_rigid_body_positions", token(Quarn::TokenType::True, "true")),
         annotation("discard_rigid_body_positions", token(Quarn::TokenType::Number, "1")),  // neither: no change
         annotation("regenerate_shape_uuids", token(Quarn::TokenType::False, "false"))});

    // A null cache is accepted: the import runs without one. The precision is left at its default
    // of 10.
    KynPlugin plugin(nullptr);
    Quarn::ErrorReporter reporter;
    const auto document = plugin.parse(path, import, reporter);
    EXPECT_EQ(reporter.getErrorCount(), 0u);
    Quarn::NodeToStringVisitor printer;
    document->accept(printer);
    const std::string text = printer.getString();
    // The leading newline ties the match to the start of a line. The name is the last segment,
    // "Arm", and not the file's stem "robot".
    EXPECT_NE(text.find("\nArm is Physics3D.System:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("kinematics"), std::string::npos) << "positions discarded";
    EXPECT_NE(text.find("    inertia.mass: 0.5000000000\n"), std::string::npos) << "ten digits";
    document->unbind();

    std::filesystem::remove_all(dir);
    // A second reporter, so the list holds the errors of this parse only. The directory is gone by
    // now, so the path that was imported above has no file behind it.
    Quarn::ErrorReporter missing;
    plugin.parse(path, import, missing);
    EXPECT_THAT(lines(missing.getErrors()),
                ElementsAre(path + ":3:8 Invalid imported file: " + path + ": not a regular file"));
}

// A plug-in that reads model text, or hands out what a test sets.
class TextPlugin : public Quarn::Plugin {
public:
    // Records its arguments for the tests, reports one error, and then either returns the prepared
    // answer or parses the source as model text.
    std::shared_ptr<Quarn::Document> parse(const std::string& source, std::shared_ptr<Quarn::Import> import,
                                           Quarn::ErrorReporter& reporter) override {
        seenSource = source;
        seenImport = import;
        // Reported on every call, also when a document follows. The tests still get their text
        // back, so an error reported by a plug-in does not by itself stop the printing.
        reporter.reportError(Quarn::Error::create(10007, 1, 1, "dropped"));
        // There are three cases: an unset answer parses the source, a set one is returned as it
        // is, and a set one may hold a null document.
        return answer ? *answer : Quarn::Parser::parseDocument(source, "text", reporter);
    }
    std::vector<std::string> extensions() override { return {".txt"}; }
    void setPrecision(int) override {}
    bool keyShouldBeSource() override { return wantsSource; }

    // Decides what parse receives as its source: the file's content when true, the unopened key
    // when false.
    bool wantsSource = true;
    std::optional<std::shared_ptr<Quarn::Document>> answer;
    std::string seenSource;
    std::shared_ptr<Quarn::Import> seenImport;
};

class QuarnKynParseWithPluginTest : public Quarn::Testing::BundleTreeTest {};

TEST_F(QuarnKynParseWithPluginTest, ThePluginsDocumentIsPrintedAsModelSource) {
    // Already in the form the printer writes, blank line at the end included, so input and output
    // can be compared for equality.
    const std::string text = "Arm is Physics3D.System:\n    length is Real: 2\n\n";
    const auto file = write("arm.txt", "\xEF\xBB\xBF" + text);
    const auto plugin = std::make_shared<TextPlugin>();
    EXPECT_EQ(parseWithPlugin(plugin, file.string()), text);
    EXPECT_EQ(plugin->seenSource, text) << "the file's content, byte-order mark skipped";
    ASSERT_TRUE(plugin->seenImport);
    const Quarn::Token& path = plugin->seenImport->getPathToken();
    EXPECT_EQ(path.type, Quarn::TokenType::String);
    EXPECT_EQ(std::string(path.lexeme), "\"" + file.string() + "\"");
    EXPECT_EQ(path.line, 0u);
    EXPECT_TRUE(plugin->seenImport->getTypeSegments().empty());

    // A plug-in that wants the path gets the key itself.
    plugin->wantsSource = false;
    Quarn::ErrorReporter ignored;
    plugin->answer = Quarn::Parser::parseDocument(text, "text", ignored);
    // No such file exists. The call succeeds because a plug-in that wants the path gets the key
    // without the file being opened first.
    EXPECT_EQ(parseWithPlugin(plugin, "no/such/file.txt"), text);
    EXPECT_EQ(plugin->seenSource, "no/such/file.txt");
}

// Separates two kinds of failure: a document that is null or cannot be written gives an empty
// text, while a null plug-in or an unreadable file throws.
TEST_F(QuarnKynParseWithPluginTest, NothingPrintableGivesTheEmptyText) {
    const auto plugin = std::make_shared<TextPlugin>();
    plugin->wantsSource = false;
    // This sets the optional to a null document. Only std::nullopt would clear it and make parse
    // read the source again.
    plugin->answer = nullptr;
    EXPECT_EQ(parseWithPlugin(plugin, "x.txt"), "");

    // A name that model text cannot hold.
    plugin->answer = Quarn::Document::create(
        "text", {Quarn::ModelDeclaration::create(Quarn::Token::None(), Quarn::Token(Quarn::TokenType::Identifier, "a`b", 0, 0),
                                                 Quarn::Token::None(), {}, {}, {})});
    // Started after the null document was handled, so it hears only the second call. Contains
    // allows other error lines beside the expected one.
    LogCapture log;
    EXPECT_EQ(parseWithPlugin(plugin, "x.txt"), "");
    EXPECT_THAT(log.texts(spdlog::level::err),
                ::testing::Contains("The document of \"x.txt\" cannot be written as model source: a name contains a backtick"));

    EXPECT_THROW(parseWithPlugin(nullptr, "x.txt"), std::invalid_argument);
    // The answer is still the document with the backtick, which would give an empty text if the
    // plug-in were reached. The exception must therefore come from reading the file.
    plugin->wantsSource = true;
    EXPECT_THROW(parseWithPlugin(plugin, (root() / "missing.txt").string()), std::runtime_error);
}

TEST_F(QuarnKynParseWithPluginTest, RobotDescriptionsBecomeModelSource) {
    const auto file = write("arm.urdf",
                            "<robot name=\"arm\">\n"
                            "  <link name=\"base\"/>\n"
                            "</robot>\n");
    const std::string text = parseWithPlugin(std::make_shared<Quarn::Plugins::Urdf::UrdfPlugin>(), file.string());
    // Only fragments are compared, so the rest of the generated model may change. The robot's name
    // becomes the model's name, and the link's name must appear somewhere.
    EXPECT_THAT(text, ::testing::HasSubstr("arm is Robotics.Robots.Robot"));
    EXPECT_THAT(text, ::testing::HasSubstr("base"));
}

}  // namespace
}  // namespace kyn_cache_test
}  // namespace QuarnKyn
