#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// Writes a syntax tree back as model source text: four-space indentation per block level,
// annotations before members in every block, an empty line after each model and after each
// assignment block, nothing for imports, variable declarations and array types.
//
// The text reads back as the same tree: operands get parentheses where precedence needs them,
// and a name that is not a plain identifier, or is a keyword, is written between backticks.
// A name that model text cannot hold at all (empty, or containing a backtick or a line break)
// is not written: it is recorded as a problem (see `getProblems`) and logged, and the text of
// a print with problems must not be used as model source.
//
//   NodeToStringVisitor printer;
//   document->accept(printer);
//   if (!printer.hasProblems()) use(printer.getString());
class NodeToStringVisitor : public NodeVisitor {
public:
    // Order in which the members of documents, models and assignment blocks are written.
    enum class MemberOrder {
        AsStored,  // list order
        Sorted,    // by name (see sortMembers); methods and imports first
    };

    // A name that could not be written.
    struct Problem {
        Token token;         // the name token, with its position when it came from text
        std::string reason;  // "is empty", "contains a backtick", "contains a line break"
        bool operator==(const Problem&) const = default;
    };

    // Prints into the visitor's own buffer, read with getString().
    NodeToStringVisitor();
    // Prints into out, one indentUnit per block level, starting depth levels deep.
    explicit NodeToStringVisitor(std::ostream& out, std::string indentUnit = "    ", int depth = 0,
                                 MemberOrder order = MemberOrder::AsStored);
    ~NodeToStringVisitor() override;
    NodeToStringVisitor(const NodeToStringVisitor&) = delete;
    NodeToStringVisitor& operator=(const NodeToStringVisitor&) = delete;

    void visitDocument(const std::shared_ptr<Document>& node) override;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& node) override;
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& node) override;
    void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& node) override;
    void visitConstant(const std::shared_ptr<Constant>& node) override;
    void visitCall(const std::shared_ptr<Call>& node) override;
    void visitMemberAccess(const std::shared_ptr<MemberAccess>& node) override;
    void visitArray(const std::shared_ptr<Array>& node) override;
    void visitUnary(const std::shared_ptr<Unary>& node) override;
    void visitBinaryOp(const std::shared_ptr<BinaryOp>& node) override;
    void visitPrimitiveType(const std::shared_ptr<PrimitiveType>& node) override;
    void visitParameter(const std::shared_ptr<Parameter>& node) override;
    void visitIndexing(const std::shared_ptr<Indexing>& node) override;
    void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& node) override;
    void visitAnnotation(const std::shared_ptr<Annotation>& node) override;

    // The text written into the visitor's own buffer (empty when it prints into a caller's
    // stream).
    std::string getString() const { return buffer_.str(); }
    // The names that could not be written, in the order met.
    const std::vector<Problem>& getProblems() const { return problems_; }
    bool hasProblems() const { return !problems_.empty(); }

    // The text of a name: the lexeme itself when it is a plain identifier that is no keyword,
    // else the lexeme between backticks; "" (and a recorded problem) when it cannot be written.
    std::string identifierToString(const Token& token);
    // Why a name cannot be written even between backticks ("is empty", "contains a backtick",
    // "contains a line break"); empty when it can.
    static std::string_view unwritableReason(std::string_view name);
    // Writes a dotted name; "." goes only before identifier segments, so the type segments
    // Real, "[", "]" print as Real[].
    void printSegments(std::span<const Token> segments);

    // Sorted copies of member lists, by target path (assignments), name (models, variable
    // declarations) or operator (overloads); other members have the empty key and come first.
    // Keys compare byte by byte as signed bytes; equal keys keep their list order.
    static std::vector<std::shared_ptr<VarAssignment>> sortMembers(
        std::span<const std::shared_ptr<VarAssignment>> members);
    static std::vector<std::shared_ptr<Node>> sortMembers(std::span<const std::shared_ptr<Node>> members);

private:
    void write(std::string_view text);
    void lineEnd();
    // Writes an indented block: one level deeper, starting on a new line.
    void block(const std::function<void()>& body);
    template <typename Members>
    void writeBlock(std::span<const NodeRef<Annotation>> annotations, const Members& members);
    template <typename NodeList>
    void acceptAll(const NodeList& nodes);
    // Writes an expression, in parentheses when it binds looser than its place needs.
    void writeOperand(const std::shared_ptr<Expression>& operand, int minimumPrecedence);
    void writeReceiver(const std::shared_ptr<Expression>& receiver, bool beforeDot);
    // Writes the nodes separated by ", ".
    template <typename NodeList>
    void writeList(const NodeList& nodes);
    void writeSignature(std::span<const NodeRef<Parameter>> parameters,
                        std::span<const Token> returnTypeSegments);

    bool sort_ = false;
    std::ostringstream buffer_;
    int indentLevel_ = 0;
    bool atLineStart_ = false;
    std::ostream* out_;
    std::string indentUnit_ = "    ";
    std::vector<Problem> problems_;
};

}  // namespace Quarn
