#pragma once

// Runs the whole analysis for one model of small model texts (every pass, the symbol tree and
// its missing-value check), optionally the dependency sort, and reads the results back as text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalysisFixture.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/analysis/SymbolTree.h"
#include "quarn/lang/TopologicalPath.h"

namespace Quarn::Testing {

class SymbolTreeFixture : public AnalysisFixture {
protected:
    using PathList = std::vector<std::shared_ptr<TopologicalPath>>;

    // Analyses the documents added so far for the named model of the first added document,
    // with the default limit on the members of the symbol tree or the given one.
    std::shared_ptr<SymbolTree> analyzeModel(const std::string& name, std::optional<std::size_t> nodeLimit = {}) {
        model_ = model(documents_.front()->document, name);
        EXPECT_NE(model_, nullptr) << "no model " << name;
        auto context = Analysis::AnalysisContext::prepare(documents_, reporter_);
        if (nodeLimit) {
            context->setSymbolTreeNodeLimit(*nodeLimit);
        }
        context_ = Analysis::analyze(context, documents_, model_);
        return context_ ? context_->getSymbolTree() : nullptr;
    }

    // Analyses, then sorts the model's value paths; returns them in the stored order.
    PathList sortModel(const std::string& name) {
        analyzeModel(name);
        Analysis::sortValuePaths(*context_, model_);
        return model_->getTopologicalSort();
    }

    // Each path as its symbol text ("M.a.b"), with " (invalid)" after a path marked invalid.
    static std::vector<std::string> symbols(const PathList& paths) {
        std::vector<std::string> texts;
        for (const auto& path : paths) {
            texts.push_back(path->toSymbolString() + (path->isValid() ? "" : " (invalid)"));
        }
        return texts;
    }

    // Each path with all its elements ("M.a.Model.b").
    static std::vector<std::string> elements(const PathList& paths) {
        std::vector<std::string> texts;
        for (const auto& path : paths) {
            texts.push_back(path->toString());
        }
        return texts;
    }

    std::shared_ptr<ModelDeclaration> model_;
};

}  // namespace Quarn::Testing
