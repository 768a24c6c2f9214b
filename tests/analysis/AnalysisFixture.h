/*
 * Turns source texts into analysed documents that a test can query. A test calls add for each
 * text, then analyze, and reads the outcome through the returned context, errors and the static
 * member finders. The documents gather in documents_, from which analyze builds a new context, and
 * each pass goes over all documents before the next pass starts. The passes report to the one
 * reporter_, so errors from repeated analyses in a test add up. Documents have to be added before
 * the analyze call that should see them.
 */
#pragma once

// A fixture that parses small model texts into the documents of one context, runs the analysis
// passes up to a chosen step and collects the reported errors as formatted lines.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/BindExtendedSymbolsVisitor.h"
#include "quarn/analysis/BindImplicitRhsVisitor.h"
#include "quarn/analysis/BindLhsTypesVisitor.h"
#include "quarn/analysis/BindOwningModelAndDocumentVisitor.h"
#include "quarn/analysis/InvalidateGlobalDuplicateSymbolsVisitor.h"
#include "quarn/analysis/InvalidateLocalDuplicateSymbolsVisitor.h"
#include "quarn/analysis/InvalidateNestedDeclarationsVisitor.h"
#include "quarn/analysis/Pass1Visitor.h"
#include "quarn/analysis/Pass2Visitor.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Testing {

// The declaration passes in the order in which an analysis runs them.
enum class Step {
    // The order of the enumerators matters: analyze compares them with <=. This first step runs on
    // each call, whatever the chosen last step.
    CacheNsLookups,
    BindOwners,
    // Reaching this step is not enough: the pass also needs nestedAllowed to be false, which is
    // not the default.
    InvalidateNested,
    InvalidateLocalDuplicates,
    Pass1,
    BindExtendedSymbols,
    BindImplicitRhs,
    Pass2,
    BindLhsTypes,
    // The default last step of analyze; a step placed after it would not run by default.
    InvalidateGlobalDuplicates,
};

class AnalysisFixture : public ::testing::Test {
protected:
    // Parses the text as one more document of the context, in the given namespace ("A.B", or ""
    // for none) and bundle. The text must parse without error.
    std::shared_ptr<Document> add(const std::string& sourceId, const std::string& text,
                                  const std::string& ns = "", const std::string& bundle = "<default>") {
        // A reporter of its own keeps parse errors out of what errors() returns.
        ErrorReporter parseErrors;
        auto document = Parser::parseDocument(text, sourceId, parseErrors);
        // EXPECT, not ASSERT, because gtest's ASSERT macros need a function that returns void. The
        // test goes on after a failure here.
        EXPECT_EQ(parseErrors.getErrorCount(), 0u) << "fixture text of " << sourceId << " does not parse";
        if (!ns.empty()) {
            for (const auto& segment : Internal::split(ns, ".")) {
                document->appendToNamespace(segment);
            }
        }
        documents_.push_back(std::make_shared<DocumentContext>(
            DocumentContext{Bundle::BundleConfig{bundle}, sourceId, text, document}));
        // The same object goes into the context, so tests can compare its members by pointer.
        return document;
    }

    // Builds the analysis context and runs every step up to and including `last`.
    Analysis::AnalysisContext& analyze(Step last = Step::InvalidateGlobalDuplicates, bool nestedAllowed = true) {
        // Replaces the context of an earlier call, so a reference returned by that call must no
        // longer be used.
        context_ = Analysis::AnalysisContext::prepare(documents_, reporter_);
        auto runs = [last](Step step) { return step <= last; };
        context_->cacheNsLookups();
        const auto documents = documentsInOrder();
        if (runs(Step::BindOwners)) {
            BindOwningModelAndDocumentVisitor visitor;
            for (const auto& document : documents) visitor.bind(document);
        }
        if (runs(Step::InvalidateNested) && !nestedAllowed) {
            InvalidateNestedDeclarationsVisitor visitor(reporter_);
            for (const auto& document : documents) visitor.validate(document);
        }
        if (runs(Step::InvalidateLocalDuplicates)) {
            InvalidateLocalDuplicateSymbolsVisitor visitor(reporter_);
            for (const auto& document : documents) visitor.validate(document);
        }
        if (runs(Step::Pass1)) {
            Pass1Visitor visitor(*context_);
            for (const auto& document : documents) document->accept(visitor);
            // Runs once, after the last document, because a base model may stand in a document
            // that is visited later.
            visitor.limitBaseChains();
        }
        if (runs(Step::BindExtendedSymbols)) {
            BindExtendedSymbolsVisitor visitor;
            for (const auto& document : documents) visitor.bind(document);
        }
        if (runs(Step::BindImplicitRhs)) {
            BindImplicitRhsVisitor visitor;
            for (const auto& document : documents) visitor.bind(document);
        }
        if (runs(Step::Pass2)) {
            Pass2Visitor visitor(*context_);
            for (const auto& document : documents) document->accept(visitor);
        }
        if (runs(Step::BindLhsTypes)) {
            BindLhsTypesVisitor visitor(reporter_);
            for (const auto& document : documents) visitor.bind(document);
        }
        if (runs(Step::InvalidateGlobalDuplicates)) {
            // The counts cover all documents before the first is validated, so a name declared
            // once in each of two documents already counts as 2.
            InvalidateGlobalDuplicateSymbolsVisitor visitor(context_->countSymbols(), reporter_);
            for (const auto& document : documents) visitor.validate(document);
        }
        return *context_;
    }

    // Every reported error as a formatted line, in report order.
    std::vector<std::string> errors() const {
        ErrorFormatter formatter;
        std::vector<std::string> lines;
        for (const auto& error : *reporter_) {
            lines.push_back(formatter.format(*error));
        }
        return lines;
    }

    // The documents in the order in which the context holds them.
    std::vector<std::shared_ptr<Document>> documentsInOrder() const {
        std::vector<std::shared_ptr<Document>> documents;
        for (const auto& documentContext : documents_) documents.push_back(documentContext->document);
        return documents;
    }

    static std::shared_ptr<ModelDeclaration> model(const std::shared_ptr<Document>& document,
                                                   const std::string& name) {
        // Gives the first match when the name is declared twice, and null when it is missing, so a
        // misspelt name in an expected value equals a lookup that found nothing.
        auto found = document->findFirstMemberOfType(name, NodeType::ModelDeclaration);
        return found ? found->asModelDeclaration() : nullptr;
    }

    // The index-th member of the model whose target is the dotted text (counting from 0).
    static std::shared_ptr<VarAssignment> member(const std::shared_ptr<ModelDeclaration>& owner,
                                                 const std::string& target, size_t index = 0) {
        for (const auto& node : owner->getMembers()) {
            if (node->isVarAssignment() && node->asVarAssignment()->targetSegmentsAsString() == target) {
                // Counts down over matching members only: with index 1 the first match lowers it
                // to 0 and the second is returned. The return at 0 comes before the wrapped value
                // could be used.
                if (index-- == 0) return node->asVarAssignment();
            }
        }
        return nullptr;
    }

    // Lists members in declaration order, methods marked with "fn " to tell them from assignments;
    // other kinds of member are skipped.
    static std::vector<std::string> targetsOf(const std::shared_ptr<ModelDeclaration>& owner) {
        std::vector<std::string> targets;
        for (const auto& node : owner->getMembers()) {
            if (node->isVarAssignment()) targets.push_back(node->asVarAssignment()->targetSegmentsAsString());
            if (node->isMethodDeclaration()) targets.push_back("fn " + node->asMethodDeclaration()->getName());
        }
        return targets;
    }

    std::shared_ptr<ErrorReporter> reporter_ = std::make_shared<ErrorReporter>();
    std::vector<std::shared_ptr<DocumentContext>> documents_;
    // Null until analyze runs. As the last member it is destroyed first, while the fixture still
    // holds the documents and the reporter.
    std::shared_ptr<Analysis::AnalysisContext> context_;
};

}  // namespace Quarn::Testing
