#include "BundleReference.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "BundleDescription.h"
#include "Generator.h"
#include "quarn/core/FindBundle.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/VarAssignment.h"

namespace fs = std::filesystem;

namespace Quarn::BundleGen {

namespace {

// The lines of a source file, read once per file.
class SourceLines {
public:
    const std::vector<std::string>& of(const std::string& path) {
        auto found = files_.find(path);
        if (found == files_.end()) {
            std::vector<std::string> lines;
            std::ifstream in(path, std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            found = files_.emplace(path, std::move(lines)).first;
        }
        return found->second;
    }

private:
    std::map<std::string, std::vector<std::string>> files_;
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The comment written on the lines right above line `line` (counted from 1): the `#` lines
// without their marks, joined into one paragraph.
std::string commentAbove(const std::vector<std::string>& lines, size_t line) {
    std::vector<std::string> parts;
    for (size_t index = line; index-- > 1;) {
        const std::string text = trimmed(lines.size() >= index ? lines[index - 1] : std::string());
        if (!text.starts_with('#')) {
            break;
        }
        parts.push_back(trimmed(text.substr(1)));
    }
    std::string joined;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!part->empty()) {
            joined += (joined.empty() ? "" : " ") + *part;
        }
    }
    return joined;
}

// A table cell: no line breaks, bars escaped.
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') {
            out += "\\|";
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string printed(const std::shared_ptr<Node>& node) {
    NodeToStringVisitor printer;
    node->accept(printer);
    return trimmed(printer.getString());
}

// The value an assignment gives: its expression, or its block of nested assignments on one
// line ("x: 1, y: 2").
std::string valueText(const VarAssignment& assignment) {
    if (auto value = assignment.getValue()) {
        return printed(value);
    }
    std::string text;
    for (const auto& member : assignment.getMembers()) {
        std::string nested = valueText(*member);
        if (nested.empty()) {
            continue;
        }
        if (member->getValue() == nullptr) {
            nested = "(" + nested + ")";
        }
        text += (text.empty() ? "" : ", ") + member->targetSegmentsAsString() + ": " + nested;
    }
    return text;
}

// The values an assignment sets, a line each with its dotted target ("inertia.mass: 20").
void settings(const VarAssignment& assignment, const std::string& prefix, std::vector<std::string>& lines) {
    const std::string target = prefix + assignment.targetSegmentsAsString();
    if (auto value = assignment.getValue()) {
        lines.push_back(target + ": " + printed(value));
    }
    for (const auto& member : assignment.getMembers()) {
        settings(*member, target + ".", lines);
    }
}

std::string typeText(const VarAssignment& declaration) {
    if (auto type = declaration.getType()) {
        return type->toString();
    }
    return declaration.typeSegmentsAsString();
}

std::string typeText(const std::shared_ptr<Type>& type, const NodeList<Token>& segments) {
    if (type) {
        return type->toString();
    }
    return segments.empty() ? std::string("()") : Node::segmentsAsString(segments);
}

// "(a: Real, b: Math.Vec3) -> Real"
std::string signature(const NodeList<NodeRef<Quarn::Parameter>>& parameters, const std::shared_ptr<Type>& result,
                      const NodeList<Token>& resultSegments) {
    std::string text = "(";
    for (size_t i = 0; i < parameters.size(); ++i) {
        text += (i == 0 ? "" : ", ") + parameters[i]->getName() + ": " +
                typeText(parameters[i]->getType(), parameters[i]->getTypeSegments());
    }
    return text + ") -> " + typeText(result, resultSegments);
}

class Writer {
public:
    Writer(std::ostringstream& out, SourceLines& sources, std::string sourceRoot)
        : out_(out), sources_(sources), sourceRoot_(std::move(sourceRoot)) {}

    void bundle(const Bundle::BundleConfig& config, const std::vector<std::shared_ptr<Document>>& documents) {
        out_ << "## " << config.name << "\n\n";
        const std::string about = commentAbove(sources_.of(config.path.string()), configLine(config));
        if (!about.empty()) {
            out_ << about << "\n\n";
        }
        if (!config.dependencies.empty()) {
            out_ << "Depends on:";
            for (size_t i = 0; i < config.dependencies.size(); ++i) {
                out_ << (i == 0 ? " " : ", ") << config.dependencies[i];
            }
            out_ << ".\n\n";
        }
        std::vector<std::string> operators;
        for (const auto& document : documents) {
            for (const auto& node : document->getMembers()) {
                if (auto model = node->asModelDeclaration()) {
                    this->model(*model, document->getSourceId());
                } else if (auto overload = node->asOperatorOverload()) {
                    const auto& lines = sources_.of(document->getSourceId());
                    const std::string comment = commentAbove(lines, overload->getOpToken().line);
                    operators.push_back("`operator " + overload->getOpToken().lexeme + " " +
                                        signature(overload->getParameters(), overload->getReturnType(),
                                                  overload->getReturnTypeSegments()) +
                                        "`" + (comment.empty() ? "" : ": " + comment));
                }
            }
        }
        if (!operators.empty()) {
            out_ << "### Operators of " << config.name << "\n\n";
            list("The operators the bundle declares on its classes", operators);
        }
    }

private:
    // The line of the configuration's declaration, for the bundle's comment above it.
    size_t configLine(const Bundle::BundleConfig& config) {
        const auto& lines = sources_.of(config.path.string());
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("config")) {
                return i + 1;
            }
        }
        return 0;
    }

    std::string shownPath(const std::string& path) const {
        if (sourceRoot_.empty()) {
            return path;
        }
        std::error_code error;
        const fs::path relative = fs::proximate(path, sourceRoot_, error);
        return error ? path : relative.generic_string();
    }

    void model(const ModelDeclaration& model, const std::string& file) {
        const auto& lines = sources_.of(file);
        out_ << "### " << model.getNameWithNamespace(".") << "\n\n";
        std::string heading;
        if (model.isConst()) {
            heading += "const; ";
        }
        if (auto base = model.getExtends()) {
            heading += "is `" + base->getNameWithNamespace(".") + "`; ";
        }
        out_ << heading << "`" << shownPath(file) << "`\n\n";
        if (auto comment = commentAbove(lines, model.getNameToken().line); !comment.empty()) {
            out_ << comment << "\n\n";
        }
        std::vector<std::string> members;
        std::vector<std::string> sets;
        std::vector<std::string> functions;
        std::vector<const ModelDeclaration*> nested;
        for (const auto& node : model.getMembers()) {
            if (auto assignment = node->asVarAssignment()) {
                const TokenType modifier = assignment->getTypeModifier().type;
                const std::string comment = commentAbove(lines, assignment->getTargetSegments().front().line);
                const std::string value = valueText(*assignment);
                if (modifier == TokenType::Is || modifier == TokenType::Becomes) {
                    const std::string kind = modifier == TokenType::Becomes ? " (narrowed)" : "";
                    members.push_back("| `" + assignment->targetSegmentsAsString() + "` | `" +
                                      cell(typeText(*assignment)) + "`" + kind + " | " +
                                      (value.empty() ? "" : "`" + cell(value) + "`") + " | " + cell(comment) + " |");
                } else {
                    std::vector<std::string> lines;
                    settings(*assignment, "", lines);
                    for (size_t i = 0; i < lines.size(); ++i) {
                        sets.push_back("`" + lines[i] + "`" + (i == 0 && !comment.empty() ? ": " + comment : ""));
                    }
                }
            } else if (auto method = node->asMethodDeclaration()) {
                const std::string heading = std::string(method->isStatic() ? "static " : "") + "fn " +
                                            method->getName() +
                                            signature(method->getParameters(), method->getReturnType(),
                                                      method->getReturnTypeSegments());
                const std::string comment = commentAbove(lines, method->getQualifierToken().line != 0
                                                                    ? method->getQualifierToken().line
                                                                    : method->getNameToken().line);
                functions.push_back("`" + heading + "`" + (comment.empty() ? "" : ": " + comment));
            } else if (auto inner = node->asModelDeclaration()) {
                nested.push_back(inner.get());
            }
        }
        if (!members.empty()) {
            out_ << "| member | type | default | about |\n| --- | --- | --- | --- |\n";
            for (const auto& row : members) {
                out_ << row << "\n";
            }
            out_ << "\n";
        }
        list("Sets", sets);
        list("Functions", functions);
        for (const auto* inner : nested) {
            this->model(*inner, file);
        }
    }

    void list(const std::string& title, const std::vector<std::string>& items) {
        if (items.empty()) {
            return;
        }
        out_ << title << ":\n\n";
        for (const auto& item : items) {
            out_ << "- " << item << "\n";
        }
        out_ << "\n";
    }

    std::ostringstream& out_;
    SourceLines& sources_;
    std::string sourceRoot_;
};

}  // namespace

std::string writeBundleReference(const ReferenceOptions& options) {
    std::ostringstream out;
    out << "# The standard bundles\n\n"
           "<!-- Generated from bundles/*/**.quarn by tools/bundlegen (--reference); do not edit.\n"
           "     Refresh with: cmake --build build --target bundle_reference -->\n\n"
           "Every class of the standard bundles, bundle by bundle and file by file: its base (`is`),\n"
           "the file it is declared in, its comment, then its own members (`is` declares one,\n"
           "`becomes` narrows an inherited one to a more specific type) with their types and\n"
           "defaults, the inherited members it sets, and its functions. A member of a model type\n"
           "without a default is an object of that type with its own defaults; a plain value without\n"
           "one must be set by the model that uses the class. The language itself is described in\n"
           "[language.md](language.md).\n\n";
    SourceLines sources;
    auto configs = Bundle::FindBundle::resolveBundleConfigFromPaths(options.bundlePaths);
    std::sort(configs.begin(), configs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    out << "Bundles:";
    for (size_t i = 0; i < configs.size(); ++i) {
        std::string anchor = configs[i].name;
        std::transform(anchor.begin(), anchor.end(), anchor.begin(), [](unsigned char c) { return std::tolower(c); });
        out << (i == 0 ? " " : ", ") << "[" << configs[i].name << "](#" << anchor << ")";
    }
    out << ".\n\n";
    for (const auto& config : configs) {
        withAnalysedBundle(options.bundlePaths, Bundle::bundleDirectory(config).string(),
                           [&](const Bundle::BundleConfig&, std::vector<std::shared_ptr<Document>> documents) {
                               std::sort(documents.begin(), documents.end(), [](const auto& a, const auto& b) {
                                   return a->getSourceId() < b->getSourceId();
                               });
                               Writer(out, sources, options.sourceRoot).bundle(config, documents);
                           });
    }
    return out.str();
}

}  // namespace Quarn::BundleGen
