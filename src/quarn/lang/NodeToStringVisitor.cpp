/*
 * Turns a syntax tree back into model text, each visit method writing its node's own syntax and
 * calling accept on the children for the rest. Text goes through write, which adds indentation,
 * while lineEnd and block control line breaks and depth. Expressions get only the parentheses that
 * their precedence calls for, and names are put in backticks where the bare word would not read
 * back as a name. A name that cannot be written even so is left out and recorded in problems_, so
 * the text is complete only if that list stays empty.
 */
#include "quarn/lang/NodeToStringVisitor.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Unary.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/lang/VarDeclaration.h"

namespace Quarn {
namespace {

// How tightly an expression binds, from the expression grammar:
//   term = factor {("+"|"-") factor}; factor = unary {("*"|"/") unary};
//   unary = "-" unary | postfix; postfix = primary {call | member | index}
enum Precedence : int {
    // The numbers are compared with < and raised by one to ask for the next tighter level, so they
    // must stay consecutive and in this order. An unknown operator ranks below all others, so it
    // gets parentheses as an operand of any known operator.
    kUnknownOperator = 0,
    kAdditive = 1,
    kMultiplicative = 2,
    kPrefix = 3,
    kPostfix = 4,
};

int binaryPrecedence(const std::string& op) {
    if (op == "+" || op == "-") {
        return kAdditive;
    }
    if (op == "*" || op == "/") {
        return kMultiplicative;
    }
    return kUnknownOperator;
}

// Whatever is neither a binary nor a unary operation counts as postfix: names, literals, arrays,
// calls, member accesses and indexing are never parenthesized for precedence.
int precedenceOf(Expression& expression) {
    if (auto binary = expression.asBinaryOp()) {
        return binaryPrecedence(binary->getOpStr());
    }
    return expression.isUnary() ? kPrefix : kPostfix;
}

bool isKeyword(std::string_view word) {
    // The token list is expanded with QUARN_TOKEN empty and QUARN_KEYWORD yielding its word, so
    // the array holds just the keywords, and one added to the .def file is picked up here without
    // further change.
    static constexpr std::string_view kKeywords[] = {
#define QUARN_TOKEN(Name)
#define QUARN_KEYWORD(Name, Word) Word,
#include "quarn/lang/TokenTypes.def"
    };
    return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

// Plain ASCII ranges, independent of the locale. The bytes of a non-ASCII UTF-8 letter fall
// outside them, so names with such letters end up in backticks.
bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierByte(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// [A-Za-z_][A-Za-z0-9_]*, which the lexer reads back as one name.
bool isPlainIdentifier(std::string_view text) {
    // The first byte has the stricter test: x1 is plain, 1x is not. The check for empty text must
    // come first, because front needs at least one byte.
    return !text.empty() && isIdentifierStart(text.front()) &&
           std::all_of(text.begin(), text.end(), isIdentifierByte);
}


// Byte-wise order of sort keys with bytes taken as signed values; a prefix sorts first.
bool keyLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Bytes from 0x80 up count as negative and so sort before all ASCII: a name starting with
        // byte 0xC3 (-61) comes before one starting with "A" (65). The casts give the same order
        // on platforms where plain char is unsigned.
        return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
}

// The key is the declared name, the target path or the operator's text. Kinds without a key share
// the empty string, which sorts before any other, and the stable sort keeps them in list order
// among themselves.
std::string nodeToSortKey(const std::shared_ptr<Node>& node) {
    switch (node->getNodeType()) {
    case NodeType::ModelDeclaration:
        return node->asModelDeclaration()->getName();
    case NodeType::VarDeclaration:
        return node->asVarDeclaration()->getName();
    case NodeType::VarAssignment:
        return node->asVarAssignment()->targetSegmentsAsString();
    case NodeType::OperatorOverload:
        return node->asOperatorOverload()->getOpToken().lexeme;
    default:
        return {};  // methods, imports: first
    }
}

// A copy of members in ascending key order; members with equal keys keep their list order,
// so that a sorted print is the same on every run.
template <typename Member, typename KeyOf>
std::vector<std::shared_ptr<Member>> sortedByKey(std::span<const std::shared_ptr<Member>> members, KeyOf keyOf) {
    // Keys are computed once per member and stored beside it, since building one may make a new
    // string and the sort compares each member several times.
    std::vector<std::pair<std::string, std::shared_ptr<Member>>> keyed;
    keyed.reserve(members.size());
    for (const auto& member : members) {
        keyed.emplace_back(keyOf(member), member);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return keyLess(a.first, b.first); });
    std::vector<std::shared_ptr<Member>> sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed) {
        sorted.push_back(std::move(entry.second));
    }
    return sorted;
}

}  // namespace

// Without a stream given, the text gathers in the visitor's own buffer.
NodeToStringVisitor::NodeToStringVisitor() : out_(&buffer_) {}

// Only the address of the stream is kept, so it must outlive the visitor. Writing starts at the
// beginning of a line, so the first fragment is already indented by depth units: depth 2 with a
// unit of two blanks gives four.
NodeToStringVisitor::NodeToStringVisitor(std::ostream& out, std::string indentUnit, int depth,
                                         MemberOrder order)
    : sort_(order == MemberOrder::Sorted),
      indentLevel_(depth),
      atLineStart_(true),
      out_(&out),
      indentUnit_(std::move(indentUnit)) {}

NodeToStringVisitor::~NodeToStringVisitor() = default;

// --- writing ---

// Every fragment goes through here: indentation first when the line has no text yet, so that
// an empty line holds no blanks.
void NodeToStringVisitor::write(std::string_view text) {
    // Empty text must not count as the start of a line, or a name that could not be written would
    // leave indentation behind on an otherwise empty line.
    if (text.empty()) {
        return;
    }
    if (atLineStart_) {
        for (int i = 0; i < indentLevel_; ++i) {
            *out_ << indentUnit_;
        }
        atLineStart_ = false;
    }
    *out_ << text;
}

// The line break goes straight to the stream, because write would put indentation before it on an
// empty line. The flush passes on each line as soon as it is finished.
void NodeToStringVisitor::lineEnd() {
    *out_ << '\n';
    out_->flush();
    atLineStart_ = true;
}

void NodeToStringVisitor::block(const std::function<void()>& body) {
    ++indentLevel_;
    atLineStart_ = true;
    // Ends the header line that the caller has just written; the body then starts on a fresh line,
    // one level deeper.
    lineEnd();
    body();
    --indentLevel_;
    atLineStart_ = true;
}

template <typename NodeList>
void NodeToStringVisitor::acceptAll(const NodeList& nodes) {
    // Adds no separators or line breaks of its own: the declarations visited end their lines
    // themselves. Null entries are skipped.
    for (const auto& node : nodes) {
        if (node) {
            node->accept(*this);
        }
    }
}

// The body of a model or an assignment: all annotations (never sorted), then the members.
template <typename Members>
void NodeToStringVisitor::writeBlock(std::span<const NodeRef<Annotation>> annotations,
                                     const Members& members) {
    block([&] {
        acceptAll(annotations);
        // Sorting works on a separate vector of shared pointers, so the node's own list keeps its
        // order; the unsorted path visits that list directly.
        if (sort_) {
            acceptAll(sortMembers(sharedNodes(members)));
        } else {
            acceptAll(members);
        }
    });
}

template <typename NodeList>
void NodeToStringVisitor::writeList(const NodeList& nodes) {
    bool first = true;
    for (const auto& node : nodes) {
        // The separator goes before every entry but the first, so there is none to remove at the
        // end. A null entry writes nothing but still takes its place between the commas.
        if (!first) {
            write(", ");
        }
        first = false;
        if (node) {
            node->accept(*this);
        }
    }
}

void NodeToStringVisitor::writeOperand(const std::shared_ptr<Expression>& operand,
                                       int minimumPrecedence) {
    if (!operand) {
        return;
    }
    // For (a + b) * c the left operand has precedence 1 and the minimum is 2, so it is
    // parenthesized; in a * b + c it has 2 against a minimum of 1 and stays bare.
    const bool parenthesize = precedenceOf(*operand) < minimumPrecedence;
    if (parenthesize) {
        write("(");
    }
    operand->accept(*this);
    if (parenthesize) {
        write(")");
    }
}

// A receiver binds tighter than any operator. Before a ".", a number also needs parentheses:
// 1.x would read as the number "1." followed by the name x.
void NodeToStringVisitor::writeReceiver(const std::shared_ptr<Expression>& receiver,
                                        bool beforeDot) {
    if (!receiver) {
        return;
    }
    auto constant = receiver->asConstant();
    if (beforeDot && constant && constant->getToken().type == TokenType::Number) {
        write("(");
        receiver->accept(*this);
        write(")");
        return;
    }
    // Unary and binary operations rank below kPostfix, so a negated receiver prints as (-a).b;
    // without the parentheses it would read back as the negation of a.b.
    writeOperand(receiver, kPostfix);
}

// --- names ---

std::string_view NodeToStringVisitor::unwritableReason(std::string_view name) {
    // The tests run in order and the first that applies gives the reason; an empty result means
    // that the name can be written in backticks. The views refer to string literals, so they stay
    // valid after the call.
    if (name.empty()) {
        return "is empty";
    }
    if (name.find('`') != std::string_view::npos) {
        return "contains a backtick";
    }
    if (name.find('\n') != std::string_view::npos) {
        return "contains a line break";
    }
    return {};
}

// Three outcomes: a plain word that is no keyword is returned bare, any other writable name in
// backticks (a keyword, or a name with a blank such as max flow), and an unwritable one as empty
// text. The last case is logged and added to problems_ with its token, and printing goes on.
std::string NodeToStringVisitor::identifierToString(const Token& token) {
    const std::string& name = token.lexeme;
    if (isPlainIdentifier(name) && !isKeyword(name)) {
        return name;
    }
    if (auto reason = unwritableReason(name); !reason.empty()) {
        SPDLOG_ERROR("Cannot write the name at {}:{} as model text: it {}", token.line, token.column,
                     reason);
        problems_.push_back({token, std::string(reason)});
        return {};
    }
    return "`" + name + "`";
}

void NodeToStringVisitor::printSegments(std::span<const Token> segments) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const Token& segment = segments[i];
        const bool bracket = segment.type == TokenType::LeftBracket ||
                             segment.type == TokenType::RightBracket;
        // Brackets are kept in the list as tokens of their own and written as they are; sent
        // through the identifier rule they would come out in backticks.
        write(bracket ? segment.lexeme : identifierToString(segment));
        // The dot depends on the segment that follows, so a, b, [, ] prints as a.b[] with no dot
        // before the brackets.
        if (i + 1 < segments.size() && segments[i + 1].type == TokenType::Identifier) {
            write(".");
        }
    }
}

// --- sorting ---

std::vector<std::shared_ptr<VarAssignment>> NodeToStringVisitor::sortMembers(
    std::span<const std::shared_ptr<VarAssignment>> members) {
    // Assignments sort by their whole target path, not just its first segment.
    return sortedByKey(members, [](const std::shared_ptr<VarAssignment>& member) {
        return member->targetSegmentsAsString();
    });
}

std::vector<std::shared_ptr<Node>> NodeToStringVisitor::sortMembers(
    std::span<const std::shared_ptr<Node>> members) {
    return sortedByKey(members, nodeToSortKey);
}

// --- declarations ---

// members, in list order or sorted; nothing else
void NodeToStringVisitor::visitDocument(const std::shared_ptr<Document>& node) {
    // Top-level members are written without a block, so they stay at the indentation level the
    // visitor was created with.
    if (sort_) {
        acceptAll(sortMembers(sharedNodes(node->getMembers())));
    } else {
        acceptAll(node->getMembers());
    }
}

// ["const "] Name [" is " ["external "] Base] [":"] NL block(annotations, members) NL
void NodeToStringVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& node) {
    if (node->getQualifierToken().type == TokenType::Const) {
        write("const ");
    }
    write(identifierToString(node->getNameToken()));
    if (!node->getExtendsSegments().empty()) {
        write(" is ");
        if (node->isExternal()) {
            write("external ");
        }
        printSegments(node->getExtendsSegments());
    }
    if (!node->getMembers().empty() || !node->getAnnotations().empty()) {
        write(":");
    }
    // Called even when there is nothing to put in it: the block's line break ends the header line,
    // and the lineEnd after it leaves an empty line behind every model.
    writeBlock(node->getAnnotations(), node->getMembers());
    lineEnd();
}

// Target [" " ("is"|"becomes") " " Type] [":" block(annotations, members)] [": " value] NL
void NodeToStringVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& node) {
    printSegments(node->getTargetSegments());
    if (!node->getTypeSegments().empty()) {
        write(" ");
        write(node->getTypeModifier().lexeme);
        write(" ");
        printSegments(node->getTypeSegments());
    }
    // Unlike for a model, the block is opened only when it has content, so a plain assignment such
    // as x: 3 stays on one line. After a block without a value, the closing lineEnd leaves an
    // empty line.
    if (!node->getAnnotations().empty() || !node->getMembers().empty()) {
        write(":");
        writeBlock(node->getAnnotations(), node->getMembers());
    }
    if (auto value = node->getValue()) {
        write(": ");
        value->accept(*this);
    }
    lineEnd();
}

// "." name ": " value NL
void NodeToStringVisitor::visitAnnotation(const std::shared_ptr<Annotation>& node) {
    write(".");
    write(identifierToString(node->getIdentifier()));
    write(": ");
    if (auto value = node->getValue()) {
        value->accept(*this);
    }
    lineEnd();
}

// ["static "] "fn " name "(" parameters ")" [" -> " ReturnType] NL
void NodeToStringVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& node) {
    if (node->isStatic()) {
        write("static ");
    }
    write("fn ");
    write(identifierToString(node->getNameToken()));
    writeSignature(node->getParameters(), node->getReturnTypeSegments());
    lineEnd();
}

// "operator " op "(" parameters ")" [" -> " ReturnType] NL
void NodeToStringVisitor::visitOperatorOverload(const std::shared_ptr<OperatorOverload>& node) {
    write("operator ");
    // The operator's text is written as it stands, since the identifier rule would put a symbol
    // such as + in backticks.
    write(node->getOpToken().lexeme);
    writeSignature(node->getParameters(), node->getReturnTypeSegments());
    lineEnd();
}

void NodeToStringVisitor::writeSignature(std::span<const NodeRef<Parameter>> parameters,
                                         std::span<const Token> returnTypeSegments) {
    write("(");
    writeList(parameters);
    write(")");
    // A method without a declared return type gets no arrow at all.
    if (!returnTypeSegments.empty()) {
        write(" -> ");
        printSegments(returnTypeSegments);
    }
}

// name ": " Type
void NodeToStringVisitor::visitParameter(const std::shared_ptr<Parameter>& node) {
    write(identifierToString(node->getNameToken()));
    write(": ");
    printSegments(node->getTypeSegments());
}

// --- expressions ---

// A name through the identifier rule; literals exactly as lexed or built (strings keep quotes).
void NodeToStringVisitor::visitConstant(const std::shared_ptr<Constant>& node) {
    const Token token = node->getToken();
    write(token.type == TokenType::Identifier ? identifierToString(token) : token.lexeme);
}

// receiver "." member
void NodeToStringVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& node) {
    writeReceiver(node->getReceiver(), /*beforeDot=*/true);
    write(".");
    write(identifierToString(node->getMemberToken()));
}

// receiver "(" arguments ")"
void NodeToStringVisitor::visitCall(const std::shared_ptr<Call>& node) {
    // A number needs no extra parentheses here or in visitIndexing, because neither "(" nor "["
    // can continue a number the way a dot can.
    writeReceiver(node->getReceiver(), /*beforeDot=*/false);
    write("(");
    writeList(node->getArguments());
    write(")");
}

// receiver "[" index "]"
void NodeToStringVisitor::visitIndexing(const std::shared_ptr<Indexing>& node) {
    writeReceiver(node->getReceiver(), /*beforeDot=*/false);
    write("[");
    if (auto index = node->getIndex()) {
        index->accept(*this);
    }
    write("]");
}

// "[" elements "]"
void NodeToStringVisitor::visitArray(const std::shared_ptr<Array>& node) {
    write("[");
    writeList(node->getElements());
    write("]");
}

// op operand, no blank: -4, -(a + b)
void NodeToStringVisitor::visitUnary(const std::shared_ptr<Unary>& node) {
    write(node->getOpStr());
    // With kPrefix as the minimum only binary operations are parenthesized: member accesses, calls
    // and nested unary operations stay bare, as the grammar lets a unary follow "-" directly.
    writeOperand(node->getOperand(), kPrefix);
}

// lhs " " op " " rhs; operators are left-associative, so a right operand of the same
// precedence needs parentheses: a - (b - c), while (a - b) - c prints as a - b - c.
void NodeToStringVisitor::visitBinaryOp(const std::shared_ptr<BinaryOp>& node) {
    const int precedence = binaryPrecedence(node->getOpStr());
    writeOperand(node->getLhs(), precedence);
    write(" ");
    write(node->getOpStr());
    write(" ");
    // Asking for one level more makes equal precedence fall short: in a - (b - c) the right side
    // has 1 against 2 and keeps its parentheses, while in a + b * c it has 2 against 2 and needs
    // none.
    writeOperand(node->getRhs(), precedence + 1);
}

// --- types ---

void NodeToStringVisitor::visitPrimitiveType(const std::shared_ptr<PrimitiveType>& node) {
    switch (node->getTypeType()) {
    case PrimitiveTypeType::Real:
        return write("Real");
    case PrimitiveTypeType::Int:
        return write("Int");
    case PrimitiveTypeType::Bool:
        return write("Bool");
    case PrimitiveTypeType::String:
        return write("String");
    }
    // Reached only for a value outside the four cases, as each of them returns. The placeholder is
    // output for a reader, not a type name.
    write("<Unknown primitive type>");
}

}  // namespace Quarn
