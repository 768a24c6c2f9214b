#pragma once

// Runs the declaration passes and then expression typing over small model texts, and reads the
// typed values back.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AnalysisFixture.h"
#include "quarn/analysis/BindExpressionTypesVisitor.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/Node.h"

namespace Quarn::Testing {

class ExpressionTypingFixture : public AnalysisFixture {
protected:
    // Every declaration pass, then one expression-typing visitor over every document in order.
    void typeExpressions() {
        analyze();
        BindExpressionTypesVisitor visitor(context_, reporter_);
        for (const auto& document : documentsInOrder()) visitor.bind(document);
    }

    // The printed type of the expression, or "<none>".
    static std::string typeText(const std::shared_ptr<Expression>& expression) {
        auto type = expression ? expression->getType() : nullptr;
        return type ? type->toString() : "<none>";
    }

    // The value of the index-th member of the named model whose target is the dotted text.
    static std::shared_ptr<Expression> valueOf(const std::shared_ptr<Document>& document,
                                               const std::string& owner, const std::string& target,
                                               size_t index = 0) {
        auto found = model(document, owner);
        auto assignment = found ? member(found, target, index) : nullptr;
        return assignment ? assignment->getValue() : nullptr;
    }

    struct ValueCase {
        std::string expression;
        std::string declared;  // declared type of the member that receives the value
        std::string type;      // printed type of the value after typing, "<none>" for none
        // Errors expected for this value: column within the expression, message.
        std::vector<std::pair<size_t, std::string>> errors;
    };

    // Appends one member "vN is <declared>: <expression>" per case to the model text (a header
    // line and its members, ending in a newline), adds it as "model.quarn", types every document
    // and checks each value's type and all reported errors, in case order.
    std::shared_ptr<Document> expectValueTypes(std::string modelText, const std::vector<ValueCase>& cases,
                                               const std::string& owner) {
        size_t line = static_cast<size_t>(std::count(modelText.begin(), modelText.end(), '\n'));
        std::vector<std::string> expected;
        for (size_t i = 0; i < cases.size(); ++i) {
            const std::string prefix = "    v" + std::to_string(i) + " is " + cases[i].declared + ": ";
            modelText += prefix + cases[i].expression + "\n";
            ++line;
            for (const auto& [column, message] : cases[i].errors) {
                expected.push_back("model.quarn:" + std::to_string(line) + ":" +
                                   std::to_string(prefix.size() + column) + " " + message);
            }
        }
        auto document = add("model.quarn", modelText);
        typeExpressions();
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(typeText(valueOf(document, owner, "v" + std::to_string(i))), cases[i].type)
                << cases[i].expression;
        }
        EXPECT_EQ(errors(), expected);
        return document;
    }
};

}  // namespace Quarn::Testing
