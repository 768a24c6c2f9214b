#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "support/LogCapture.h"

namespace Quarn::Core::Api {
namespace {

namespace fs = std::filesystem;
using Testing::FakePlugin;
using Testing::formatted;
using Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One registered document as a test sees it: bundle, source id, namespace.
struct Registered {
    std::string bundle;
    std::string sourceId;
    std::string ns;
    bool operator==(const Registered&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Registered& registered) {
    return stream << "{" << registered.bundle << ", " << registered.sourceId << ", " << registered.ns << "}";
}

// A tree of three bundles: A depends on B, B on C; A has nested family directories.
class DocumentLoadingTest : public Testing::BundleTreeTest {
protected:
    void SetUp() override {
        BundleTreeTest::SetUp();
        writeBundle("bundles/A", "A", {"B"});
        write("bundles/A/a.quarn", "UsesB is B.Thing:\n    y: 2\n");
        write("bundles/A/fam/sub/deep.quarn", "Deep:\n    z is Real: 3\n");
        writeBundle("bundles/B", "B", {"C"});
        write("bundles/B/b.quarn", "Thing:\n    y is Real: 1\n");
        writeBundle("bundles/C", "C");
        write("bundles/C/c.quarn", "Far:\n    w is Real: 4\n");
    }

    std::string bundles() const { return (root() / "bundles").string(); }
    std::string path(const std::string& relative) const { return (root() / relative).string(); }

    // The registered documents with their namespaces, in registration order.
    static std::vector<Registered> registered(QuarnContext& context) {
        std::vector<Registered> result;
        for (const auto& document : context.internal->documents()) {
            result.push_back({document->bundle.name, document->documentPath.string(),
                              document->document ? document->document->joinNamespace(".") : "<null>"});
        }
        return result;
    }
};

TEST_F(DocumentLoadingTest, AFileInABundleLoadsItsBundleAndItsDirectDependenciesOnly) {
    QuarnContext context({bundles()});
    auto document = context.internal->parseFile(path("bundles/A/a.quarn"));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getSourceId(), path("bundles/A/a.quarn"));
    EXPECT_THAT(registered(context), ElementsAre(Registered{"A", path("bundles/A/a.quarn"), "A"},
                                                 Registered{"A", path("bundles/A/fam/sub/deep.quarn"), "A.fam.sub"},
                                                 Registered{"B", path("bundles/B/b.quarn"), "B"}));
    EXPECT_EQ(context.internal->documents()[0]->document, document);
    EXPECT_EQ(context.internal->documents()[0]->source, "UsesB is B.Thing:\n    y: 2\n");
    EXPECT_THAT(context.internal->getBundlePaths(), ElementsAre(bundles(), path("bundles/A")));
    EXPECT_FALSE(context.hasErrors());
}

// A file outside every bundle reads the bundles it names, with their dependencies as their
// configurations give them, transitively: every bundle's documents lie under its name, so no
// other bundle can be looked up from it.
TEST_F(DocumentLoadingTest, AFileOutsideEveryBundleReadsTheBundlesItReaches) {
    const fs::path model = write("models/m.quarn", "M is B.Thing:\n    y: 1\n");
    QuarnContext context({bundles()});
    auto document = context.internal->parseFile(model);
    ASSERT_NE(document, nullptr);
    EXPECT_THAT(registered(context), ElementsAre(Registered{"<default>", model.string(), ""},
                                                 Registered{"B", path("bundles/B/b.quarn"), "B"},
                                                 Registered{"C", path("bundles/C/c.quarn"), "C"}));
    EXPECT_EQ(context.internal->documents()[0]->bundle.dependencies, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(context.internal->getBundlePaths(), std::vector<std::string>{bundles()});
    EXPECT_FALSE(context.hasErrors());
}

TEST_F(DocumentLoadingTest, ModelTextIsParsedFirstWithTheBundlesItReaches) {
    struct Case {
        std::string text;
        std::vector<std::string> bundles;  // of the registered documents after the text's own
    };
    const Case cases[] = {
        {"M:\n    x is Real: 1\n", {}},
        // Named anywhere: in a type, a value, a string or a comment.
        {"M is A.UsesB\n", {"A", "A", "B", "C"}},
        {"M:\n    s is String: \"C\"\n", {"C"}},
        {"# uses B\nM\n", {"B", "C"}},
        // A name that only begins like a bundle's reaches nothing.
        {"M:\n    Cx is Real: 1\n", {}},
        // An import may bring in a tree that names any bundle.
        {"import \"arm.none\" as Arm\nM\n", {"A", "A", "B", "C"}},
    };
    for (const auto& [text, expected] : cases) {
        QuarnContext context({bundles()});
        auto document = context.internal->parseString(text);
        ASSERT_NE(document, nullptr) << text;
        EXPECT_EQ(document->getSourceId(), "<no file>");
        std::vector<std::string> found;
        for (const auto& entry : registered(context)) {
            found.push_back(entry.bundle);
        }
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front(), "<default>");
        EXPECT_EQ(std::vector<std::string>(found.begin() + 1, found.end()), expected) << text;
    }
}

TEST_F(DocumentLoadingTest, ALookupByNameFindsTheFirstOfTwoBundlesOfThatName) {
    writeBundle("more/B2", "B");
    QuarnContext context({bundles(), path("more")});
    context.internal->parseString("M\n");
    ASSERT_EQ(context.internal->getBundleConfigs().size(), 4u);
    EXPECT_EQ(context.internal->getBundleConfig("B")->path, root() / "bundles/B/config.quarn");
    EXPECT_FALSE(context.internal->getBundleConfig("b").has_value());
}

TEST_F(DocumentLoadingTest, AReadyMadeTreeComesLastUnparsedWithItsOwnNamespace) {
    ErrorReporter reporter;
    auto tree = Parser::parseDocument("import \"/no/such/file.urdf\"\nM is A.Deep\n", "given", reporter);
    tree->appendToNamespace("Mine");
    QuarnContext context({bundles()});
    EXPECT_EQ(context.internal->parseBundlesWithDocument(tree), tree);
    const auto documents = context.internal->documents();
    ASSERT_EQ(documents.size(), 5u);
    EXPECT_EQ(documents.back()->document, tree);
    EXPECT_EQ(documents.back()->documentPath, "<document>");
    EXPECT_EQ(documents.back()->source, "<no file>");
    EXPECT_EQ(documents.back()->bundle.name, "<default>");
    EXPECT_EQ(tree->getNamespace(), std::vector<std::string>{"Mine"});
    // Its import is not resolved: no error for the missing file.
    EXPECT_FALSE(context.hasErrors());
}

TEST_F(DocumentLoadingTest, AMissingModelFileIsOneErrorAndNothingIsRead) {
    // A broken configuration shows that no bundle is read.
    write("bundles/Broken/config.quarn", "");
    QuarnContext context({bundles()});
    const fs::path missing = root() / "models/none.quarn";
    EXPECT_EQ(context.internal->parseFile(missing), nullptr);
    EXPECT_THAT(formatted(context.getErrors()), ElementsAre(missing.string() + ":0:0 File not found"));
    EXPECT_THAT(context.internal->documents(), IsEmpty());
}

TEST_F(DocumentLoadingTest, SetUpErrorsOfBundlesAreThrown) {
    write("bundles/Broken/config.quarn", "config is BundleConfig:\n    other: 1\n");
    QuarnContext broken({bundles()});
    EXPECT_THROW(broken.internal->parseString("M\n"), std::runtime_error);
    fs::remove_all(root() / "bundles/Broken");
    QuarnContext unlisted({bundles(), ""});
    EXPECT_THROW(unlisted.internal->parseString("M\n"), fs::filesystem_error);
    // A file in a bundle that is no `.quarn` file is not among the bundle's documents.
    const fs::path other = write("bundles/A/notes.txt", "M\n");
    QuarnContext context({bundles()});
    try {
        context.internal->parseFile(other);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unexpected error - could not find file " + other.string() + " in parsed bundle");
    }
}

TEST_F(DocumentLoadingTest, OneBundleReachedThroughSeveralSpellingsIsRegisteredOnce) {
    fs::create_directory_symlink(root() / "bundles", root() / "linked");
    QuarnContext context({bundles(), path("bundles/../bundles"), path("linked")});
    // The file itself is spelled a third way; it is still found among the bundle's documents.
    auto document = context.internal->parseFile(root() / "linked/./A/a.quarn");
    ASSERT_NE(document, nullptr);
    EXPECT_THAT(registered(context), ElementsAre(Registered{"A", path("bundles/A/a.quarn"), "A"},
                                                 Registered{"A", path("bundles/A/fam/sub/deep.quarn"), "A.fam.sub"},
                                                 Registered{"B", path("bundles/B/b.quarn"), "B"}));
    EXPECT_EQ(context.internal->getBundleConfigs().size(), 3u);
}

TEST_F(DocumentLoadingTest, ABundleNamedDefaultGetsNoBundleSegment) {
    writeBundle("other/D", "<default>");
    write("other/D/x/d.quarn", "X\n");
    QuarnContext context({path("other")});
    context.internal->parseString("M\n");
    EXPECT_THAT(registered(context), ElementsAre(Registered{"<default>", "<no file>", ""},
                                                 Registered{"<default>", path("other/D/x/d.quarn"), "x"}));
}

TEST_F(DocumentLoadingTest, SyntaxErrorsAreReportedPerDocumentAndLoadingGoesOn) {
    write("bundles/C/broken.quarn", "Bad:\n    x is Real: 1 ;\n");
    write("bundles/C/config.quarn", "config is BundleConfig:\n    name: \"C\" ;\n");
    QuarnContext context({bundles()});
    LogCapture log;
    auto document = context.internal->parseString("M is B.Thing:\n    y: 1 ;\n");
    ASSERT_NE(document, nullptr);
    EXPECT_THAT(formatted(context.getErrors()), ElementsAre("<no file>:2:11 Unexpected character",
                                                            path("bundles/C/broken.quarn") + ":2:19 Unexpected character"));
    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre(path("bundles/C/config.quarn") + ":2:16 Unexpected character"));
    EXPECT_EQ(context.internal->documents().size(), 4u);
    // A load that does not reach the broken bundle neither reads its files nor reports them.
    QuarnContext other({bundles()});
    other.internal->parseString("M:\n    y is Real: 1\n");
    EXPECT_THAT(formatted(other.getErrors()), IsEmpty());
}

TEST_F(DocumentLoadingTest, ALaterParseOperationReturnsItsOwnDocumentAndKeepsReadyMadeTrees) {
    QuarnContext context(std::vector<std::string>{});
    ErrorReporter reporter;
    auto tree = Parser::parseDocument("Given\n", "given", reporter);
    context.internal->parseBundlesWithDocument(tree);
    auto first = context.internal->parseString("First\n");
    auto second = context.internal->parseString("Second\n");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->findFirstMemberOfType("Second", NodeType::ModelDeclaration), nullptr);
    EXPECT_EQ(context.internal->documents()[0]->document, tree);
    EXPECT_FALSE(context.hasErrors());
}

// --- imports ---

class ImportTest : public DocumentLoadingTest {
protected:
    // A bundle file importing the given lines, loaded with the plug-in registered as model text
    // that reaches every bundle of the tree (A, which depends on B, which depends on C).
    std::shared_ptr<Document> load(QuarnContext& context, const std::string& importingText) {
        write("bundles/C/imports.quarn", importingText);
        return context.internal->parseString("M is A.UsesB\n");
    }
    std::string importsFile() const { return path("bundles/C/imports.quarn"); }
};

TEST_F(ImportTest, APluginGetsContentsOrPathAsItAsksAndTheTreeGetsTheImportersNamespace) {
    const fs::path robot = write("files/robot.urdf", "<robot/>");
    for (const bool keyIsSource : {true, false}) {
        QuarnContext context({bundles()});
        auto plugin = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, keyIsSource);
        registerPlugin(plugin, context);
        load(context, "import \"" + robot.string() + "\" as Robots.Arm.Robot\n");

        const std::string key = keyIsSource ? "<robot/>" : robot.string();
        EXPECT_THAT(plugin->keys, ElementsAre(key));
        ASSERT_EQ(plugin->imports.size(), 1u);
        EXPECT_EQ(plugin->imports[0]->getOwningDocument()->getSourceId(), importsFile());
        const auto& imported = context.internal->documents().back();
        EXPECT_EQ(imported->documentPath, robot);
        EXPECT_EQ(imported->source, keyIsSource ? "<robot/>" : "");
        // Registered with the bundle being parsed, not that of the importing document.
        EXPECT_EQ(imported->bundle.name, "<default>");
        EXPECT_EQ(imported->document->joinNamespace("."), "C.Robots.Arm");
        EXPECT_FALSE(context.hasErrors());
    }
}

TEST_F(ImportTest, ImportsThatCannotBeServedAreReportedAtTheirPath) {
    const fs::path noExtension = write("files/robot", "");
    const fs::path unknown = write("files/scene.obj", "");
    const fs::path directory = mkdir("files/folder.urdf");
    struct Case {
        std::string target;
        std::string error;  // after "<importing file>:1:8 "
    };
    const Case cases[] = {
        {path("files/missing.urdf"), "Imported file \"" + path("files/missing.urdf") + "\" not found"},
        {"elsewhere.urdf", "Imported file \"elsewhere.urdf\" not found"},
        {"~/robot.urdf", "Imported file \"~/robot.urdf\" not found"},
        {directory.string(), "Imported file \"" + directory.string() + "\" not found"},
        {noExtension.string(), "No registered plugin found for imported file"},
        {unknown.string(), "No registered plugin found for imported file"},
    };
    write("bundles/C/robot.urdf", "");
    for (const auto& c : cases) {
        QuarnContext context({bundles()});
        auto plugin = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, true);
        registerPlugin(plugin, context);
        load(context, "import \"" + c.target + "\"\n");
        EXPECT_THAT(formatted(context.getErrors()), ElementsAre(importsFile() + ":1:8 " + c.error)) << c.target;
        EXPECT_THAT(plugin->keys, IsEmpty());
        EXPECT_EQ(context.internal->documents().size(), 6u);
    }
}

// A relative path names the file in the working directory when there is one; otherwise the file
// next to the importing document (D87), whatever the working directory.
TEST_F(ImportTest, ARelativePathIsFoundNextToTheImportingFileToo) {
    write("bundles/C/robot.urdf", "<robot name=\"beside\"/>");
    write("files/robot.urdf", "<robot name=\"working\"/>");
    struct Case {
        std::string workingDirectory;
        std::string target;
        std::string key;
    };
    const Case cases[] = {
        {path("files"), "robot.urdf", "<robot name=\"working\"/>"},
        {path("files"), "../bundles/C/robot.urdf", "<robot name=\"beside\"/>"},
        {"/", "robot.urdf", "<robot name=\"beside\"/>"},
        {"/", "./robot.urdf", "<robot name=\"beside\"/>"},
    };
    const fs::path before = fs::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workingDirectory + " " + c.target);
        fs::current_path(c.workingDirectory);
        QuarnContext context({bundles()});
        auto plugin = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, true);
        registerPlugin(plugin, context);
        load(context, "import \"" + c.target + "\"\n");
        fs::current_path(before);
        EXPECT_THAT(formatted(context.getErrors()), IsEmpty());
        EXPECT_THAT(plugin->keys, ElementsAre(c.key));
    }
}

TEST_F(ImportTest, AnUnreadableImportIsAReportedError) {
    const fs::path locked = write("files/locked.urdf", "<robot/>");
    fs::permissions(locked, fs::perms::none);
    if (std::ifstream(locked).is_open()) {
        GTEST_SKIP() << "running with permission to read any file";
    }
    QuarnContext context({bundles()});
    registerPlugin(std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, true), context);
    LogCapture log;
    load(context, "import \"" + locked.string() + "\"\n");
    EXPECT_THAT(formatted(context.getErrors()),
                ElementsAre(importsFile() + ":1:8 Imported file \"" + locked.string() + "\" not found"));
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("Failed to open file \"" + locked.string() + "\""));
}

TEST_F(ImportTest, EveryImportDeclarationImportsOnceAndANullTreeRegistersNothing) {
    const fs::path robot = write("files/robot.urdf", "<robot/>");
    const std::string line = "import \"" + robot.string() + "\"\n";
    write("bundles/B/more.quarn", line);
    QuarnContext context({bundles()});
    auto plugin = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, false);
    registerPlugin(plugin, context);
    load(context, line + line);
    EXPECT_EQ(plugin->keys.size(), 3u);
    EXPECT_EQ(context.internal->documents().size(), 7u + 3u);

    QuarnContext nothing({bundles()});
    auto empty = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf"}, true, std::nullopt);
    registerPlugin(empty, nothing);
    load(nothing, line);
    EXPECT_EQ(empty->keys.size(), 2u);
    EXPECT_EQ(nothing.internal->documents().size(), 7u);
    EXPECT_FALSE(nothing.hasErrors());
}

}  // namespace
}  // namespace Quarn::Core::Api
