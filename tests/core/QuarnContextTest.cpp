/*
 * Checks how a QuarnContext is set up, used and torn down: its bundle paths, errors, plugins,
 * analysis context and parsed documents. The tests reach through context.internal for state that
 * the context itself does not show. Documents are parsed or registered first, prepareAnalysis then
 * groups them by bundle in a new analysis context, and analyze binds their declarations to each
 * other. The last tests follow who keeps the trees and their bindings alive, with weak pointers
 * and with an analysis context held past the end of its QuarnContext.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parser.h"
#include "support/LogCapture.h"

namespace Quarn::Core::Api {
namespace {

using Testing::FakePlugin;
using Testing::LogCapture;
using Testing::ScopedEnvironment;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(QuarnContextPaths, BundlePathsComeFromTheEnvironmentSplitAtEverySeparator) {
    struct Case {
        std::optional<std::string> value;  // empty: unset
        std::vector<std::string> expected;
    };
    // Every separator splits, and empty parts are kept: /a::/b: has three colons and so gives four
    // entries, two of them empty. Spaces around a part are kept as well.
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {""}},
        {"/a", {"/a"}},
        {"/a::/b:", {"/a", "", "/b", ""}},
        {":rel/dir: spaced ", {"", "rel/dir", " spaced "}},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment("QUARN_BUNDLE_PATH", c.value);
        LogCapture log;
        EXPECT_EQ(QuarnContext::deriveBundlePaths(), c.expected) << c.value.value_or("<unset>");
        // The default constructor derives the paths on its own. This is the second lookup, after
        // the direct call above, hence the two error lines for an unset variable.
        QuarnContext context;
        EXPECT_EQ(context.internal->getBundlePaths(), c.expected);
        // Unset is logged once per lookup, and the context is built all the same.
        const std::vector<std::string> errors =
            c.value ? std::vector<std::string>{} : std::vector<std::string>(2, "QUARN_BUNDLE_PATH must be set");
        EXPECT_EQ(log.texts(spdlog::level::err), errors);
    }
}

TEST(QuarnContextPaths, ExplicitDirectoriesAreKeptAsGiven) {
    // The variable is set to a different path, so the check below also shows that explicit
    // directories replace it and are not added to it.
    ScopedEnvironment environment("QUARN_BUNDLE_PATH", "/from/environment");
    // The relative path is not normalised, the empty entry is not dropped, and a directory that
    // does not exist is no error.
    const std::vector<std::string> paths = {"rel/../x", "", "/does/not/exist"};
    QuarnContext context(paths);
    EXPECT_EQ(context.internal->getBundlePaths(), paths);
}

TEST(QuarnContextState, AFreshContextHasNoErrorsDocumentsOrAnalysis) {
    QuarnContext context(std::vector<std::string>{});
    EXPECT_FALSE(context.hasErrors());
    EXPECT_THAT(context.getErrors(), IsEmpty());
    EXPECT_TRUE(context.isNestedDeclarationsAllowed());
    EXPECT_THAT(context.internal->documents(), IsEmpty());
    EXPECT_THAT(context.internal->getBundleConfigs(), IsEmpty());
    EXPECT_EQ(context.internal->analysisContext(), nullptr);
    // The evaluator context exists from the start, with no factories, whereas the analysis context
    // stays null until prepareAnalysis is called.
    ASSERT_NE(context.internal->evaluatorContext(), nullptr);
    EXPECT_TRUE(context.internal->evaluatorContext()->factories.empty());
    EXPECT_EQ(context.internal->getErrorReporter()->getErrorCount(), 0u);
    EXPECT_FALSE(context.internal->getBundleConfig("Math").has_value());
    // release without any analysis leaves everything as it is.
    context.release();
    EXPECT_EQ(context.internal->analysisContext(), nullptr);

    context.setNestedDeclarationsAllowed(false);
    EXPECT_FALSE(context.isNestedDeclarationsAllowed());
    EXPECT_FALSE(context.internal->isNestedDeclarationsAllowed());
}

TEST(QuarnContextState, ErrorsAreCopiedInReportingOrder) {
    QuarnContext context(std::vector<std::string>{});
    auto reporter = context.internal->getErrorReporter();
    reporter->reportError(Error::create(30001, 1, 2, "a"));
    // This snapshot has to stay at one entry when the second error arrives; a caller who wants the
    // later errors must ask again.
    const auto before = context.getErrors();
    reporter->reportError(Error::create(30002, 3, 4, "b"));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]->getErrorCode(), 30001u);
    const auto after = context.getErrors();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1]->getErrorCode(), 30002u);
    EXPECT_TRUE(context.hasErrors());
}

TEST(QuarnContextPlugins, TheFirstPluginKeepsAnExtensionAndAConflictIsWarnedOnce) {
    QuarnContext context(std::vector<std::string>{});
    auto first = std::make_shared<FakePlugin>(std::vector<std::string>{".urdf", ".b"}, true);
    auto second = std::make_shared<FakePlugin>(std::vector<std::string>{".b", ".kyn", ".akyn"}, false);
    LogCapture log;
    registerPlugin(first, context);
    registerPlugin(second, context);

    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre("Conflicting plugins for file extension: .b"));
    EXPECT_EQ(first->extensionReads, 1);
    EXPECT_EQ(second->extensionReads, 1);
    // There is one entry per extension and not one per plugin: first holds .urdf and .b, and
    // second keeps .kyn and .akyn although it lost .b. A conflict therefore costs a plugin only
    // the extension in question.
    const std::vector<std::shared_ptr<Plugin>> expected = {first, first, second, second};
    EXPECT_EQ(getRegisteredPlugins(context), expected);
    EXPECT_THAT(context.internal->resolvePluginExtensions(), UnorderedElementsAre(".urdf", ".b", ".kyn", ".akyn"));
    EXPECT_EQ(context.internal->findPlugin(".b"), first);
    // Lookups match the exact text, including case, and give null when no plugin holds the
    // extension.
    EXPECT_EQ(context.internal->findPlugin(".URDF"), nullptr);
    EXPECT_EQ(context.internal->findPlugin(""), nullptr);
}

TEST(QuarnContextPlugins, RegisteringAgainChangesNothingAndAnEmptyListLogsNothing) {
    QuarnContext context(std::vector<std::string>{});
    auto plugin = std::make_shared<FakePlugin>(std::vector<std::string>{".x", ".y"}, true);
    auto none = std::make_shared<FakePlugin>(std::vector<std::string>{}, true);
    registerPlugin(plugin, context);
    // Capturing starts after the first registration, so both warnings come from the repeated one:
    // the plugin conflicts with itself once for each extension.
    LogCapture log;
    registerPlugin(plugin, context);
    registerPlugin(none, context);
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Conflicting plugins for file extension: .x", "Conflicting plugins for file extension: .y"));
    const std::vector<std::shared_ptr<Plugin>> expected = {plugin, plugin};
    EXPECT_EQ(getRegisteredPlugins(context), expected);
    EXPECT_EQ(plugin->precision, -1);
}

// Registers a document of a bundle with an already parsed tree.
std::shared_ptr<DocumentContext> addDocument(QuarnContext& context, const std::string& bundle,
                                             const std::string& sourceId, const std::string& text) {
    // Parse errors go to this local reporter and do not reach the one of the context.
    ErrorReporter reporter;
    auto documentContext = std::make_shared<DocumentContext>(
        DocumentContext{Bundle::BundleConfig{bundle}, sourceId, text, Parser::parseDocument(text, sourceId, reporter)});
    // This changes the context's own list, which prepareAnalysis reads, and so lets a test pick
    // the bundle name freely.
    context.internal->documents().push_back(documentContext);
    return documentContext;
}

TEST(QuarnContextAnalysis, PrepareAnalysisGroupsDocumentsByBundleInFirstAppearanceOrder) {
    QuarnContext context(std::vector<std::string>{});
    // Preparing without any documents is allowed and still makes an analysis context, one with no
    // bundles.
    context.internal->prepareAnalysis();
    ASSERT_NE(context.internal->analysisContext(), nullptr);
    EXPECT_THAT(context.internal->analysisContext()->getBundles(), IsEmpty());
    // Holding the first analysis context keeps its address in use. The later check for a different
    // pointer could otherwise meet a new object at the same address.
    auto empty = context.internal->analysisContext();

    auto a1 = addDocument(context, "A", "a1", "");
    auto b1 = addDocument(context, "B", "b1", "");
    auto a2 = addDocument(context, "A", "a2", "");
    context.internal->prepareAnalysis();
    auto analysis = context.internal->analysisContext();
    EXPECT_NE(analysis, empty);
    EXPECT_EQ(analysis->getErrorReporter(), context.internal->getErrorReporter());
    const auto bundles = analysis->getBundles();
    ASSERT_EQ(bundles.size(), 2u);
    EXPECT_EQ(bundles[0].name, "A");
    // Bundle A was seen first, and a2 joins its group although b1 was added in between; it does
    // not open a third bundle.
    EXPECT_THAT(bundles[0].documents, ElementsAre(a1, a2));
    EXPECT_EQ(bundles[1].name, "B");
    EXPECT_THAT(bundles[1].documents, ElementsAre(b1));

    // Release empties the bundles of the analysis context, but the context keeps both that object
    // and its own document list.
    context.release();
    EXPECT_EQ(context.internal->analysisContext(), analysis);
    EXPECT_THAT(analysis->getBundles(), IsEmpty());
    EXPECT_THAT(context.internal->documents(), ElementsAre(a1, b1, a2));
}

// Analyses the context's documents the way the analysis entry point does.
void analyse(QuarnContext& context) {
    // Has to come first: it makes the analysis context that analyze receives, which is null in a
    // fresh QuarnContext.
    context.internal->prepareAnalysis();
    Analysis::analyze(context.internal->analysisContext(), context.internal->documents(), nullptr);
}

TEST(QuarnContextLifetime, DestroyingTheContextFreesItsTreesWhateverPathItTook) {
    const std::string text = "import \"/no/such/robot.urdf\"\nBase:\n    x is Real: 1\nDerived is Base:\n    x: 2\n";
    struct Case {
        const char* name;
        bool analysed;
        bool released;
    };
    for (const Case& c : {Case{"parsed only", false, false}, Case{"analysed", true, false},
                          Case{"analysed and released", true, true}}) {
        // Declared outside the inner scope so that it can be asked once the context is gone, and
        // weak so that it does not keep the document alive itself.
        std::weak_ptr<Document> weak;
        {
            QuarnContext context(std::vector<std::string>{});
            // The returned pointer is dropped at once, so from here on the context is what keeps
            // the document alive.
            weak = context.internal->parseString(text);
            if (c.analysed) {
                analyse(context);
                auto derived = weak.lock()->findFirstMemberOfType("Derived", NodeType::ModelDeclaration);
                // Makes sure that Derived was really bound to Base; without that link the analysed
                // cases would test no more than the parsed one.
                ASSERT_NE(derived->asModelDeclaration()->getExtends(), nullptr) << c.name;
            }
            if (c.released) {
                context.release();
            }
        }
        // For the analysed cases this also shows that the links made by binding do not keep the
        // tree alive, whether or not release was called.
        EXPECT_TRUE(weak.expired()) << c.name;
    }
}

TEST(QuarnContextLifetime, AnAnalysisContextHeldElsewhereKeepsItsTreesBound) {
    std::shared_ptr<Analysis::AnalysisContext> kept;
    std::shared_ptr<Document> document;
    {
        QuarnContext context(std::vector<std::string>{});
        document = context.internal->parseString("Base:\n    x is Real: 1\nDerived is Base:\n    x: 2\n");
        analyse(context);
        // A second owner of the analysis context, which therefore outlives the QuarnContext that
        // made it.
        kept = context.internal->analysisContext();
    }
    auto derived = document->findFirstMemberOfType("Derived", NodeType::ModelDeclaration)->asModelDeclaration();
    EXPECT_NE(derived->getExtends(), nullptr);
    // This drops the last owner of the analysis context, and the binding goes with it although
    // document still holds the tree. Code that reads getExtends has to keep the analysis context
    // alive for as long as it does so.
    kept.reset();
    EXPECT_EQ(derived->getExtends(), nullptr);
}

}  // namespace
}  // namespace Quarn::Core::Api
