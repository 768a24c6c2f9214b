/*
 * Constructs the model errors and routes each to the visitor operation that turns it into text. A
 * stage calls a class's create, which fills in the position, the source id and, for the specific
 * classes, a fixed code; later, accept picks the operation by dynamic type. The classes with one
 * text parameter differ only in their code and in how their factory derives position and
 * parameter, so macros generate the uniform parts and the token-based factories are written out at
 * the end.
 */
#include "quarn/lang/Error.h"

namespace Quarn {

Error::Error(unsigned long code, unsigned long line, unsigned long column, const std::string& sourceId)
    : errorCode_(code), line_(line), column_(column), sourceId_(sourceId) {}

std::shared_ptr<Error> Error::create(unsigned long code, unsigned long line, unsigned long column,
                                     const std::string& sourceId) {
    return std::shared_ptr<Error>(new Error(code, line, column, sourceId));
}

std::string Error::accept(ErrorVisitor& visitor) const {
    // Subclasses without an accept of their own, such as CaughtFailureError, also arrive here and
    // are seen as a plain Error.
    return visitor.visitError(*this);
}

CycleFoundError::CycleFoundError(unsigned long line, unsigned long column, const std::string& sourceId,
                                 const std::string& modelName, const std::string& cyclicNodes)
    : Error(ErrorCode::CycleFound, line, column, sourceId), modelName_(modelName), cyclicNodes_(cyclicNodes) {}

// Takes no code, since the constructor supplies it. Being a static of the same name, it hides
// Error::create for callers that name this class.
std::shared_ptr<CycleFoundError> CycleFoundError::create(unsigned long line, unsigned long column,
                                                         const std::string& sourceId,
                                                         const std::string& modelName,
                                                         const std::string& cyclicNodes) {
    return std::shared_ptr<CycleFoundError>(new CycleFoundError(line, column, sourceId, modelName, cyclicNodes));
}

std::string CycleFoundError::accept(ErrorVisitor& visitor) const {
    // The override is what gives the visitor access to the model name and the cycle text; through
    // visitError it would get an Error reference only.
    return visitor.visitCycleFoundError(*this);
}

StringParameterError::StringParameterError(unsigned long code, unsigned long line, unsigned long column,
                                           const std::string& sourceId, const std::string& parameter)
    : Error(code, line, column, sourceId), parameter_(parameter) {}

// For codes without a class of their own; the caller chooses the code, and nothing here checks
// that its text takes a parameter.
std::shared_ptr<StringParameterError> StringParameterError::create(unsigned long code, unsigned long line,
                                                                   unsigned long column,
                                                                   const std::string& sourceId,
                                                                   const std::string& parameter) {
    return std::shared_ptr<StringParameterError>(new StringParameterError(code, line, column, sourceId, parameter));
}

std::string StringParameterError::accept(ErrorVisitor& visitor) const {
    // The fixed-code subclasses inherit this, so a visitor tells them apart by getErrorCode, not
    // by a separate operation.
    return visitor.visitStringParameterError(*this);
}

// The ten fixed-code subclasses: each constructor supplies its code, and the factories that take
// plain positions are alike.
#define QUARN_FIXED_CODE_ERROR(Class, Code)                                                                 \
    Class::Class(unsigned long line, unsigned long column, const std::string& sourceId,                    \
                 const std::string& parameter)                                                             \
        : StringParameterError(Code, line, column, sourceId, parameter) {}
// Only for classes whose header declares create with line, column, source id and parameter in this
// order. TypeNotFound, MethodNotFound, MemberNotFound and SymbolAlreadyAssigned take tokens
// instead and have their factories below.
#define QUARN_POSITION_FACTORY(Class)                                                                      \
    std::shared_ptr<Class> Class::create(unsigned long line, unsigned long column,                         \
                                         const std::string& sourceId, const std::string& parameter) {      \
        return std::shared_ptr<Class>(new Class(line, column, sourceId, parameter));                       \
    }

// A new fixed-code class needs a line in this list for its constructor, and either a line in the
// next list or a handwritten factory.
QUARN_FIXED_CODE_ERROR(ImportedFileNotFound, ErrorCode::ImportedFileNotFound)
QUARN_FIXED_CODE_ERROR(TypeNotFound, ErrorCode::TypeNotFound)
QUARN_FIXED_CODE_ERROR(VariableNotFound, ErrorCode::VariableNotFound)
QUARN_FIXED_CODE_ERROR(MethodNotFound, ErrorCode::MethodNotFound)
QUARN_FIXED_CODE_ERROR(MemberNotFound, ErrorCode::MemberNotFound)
QUARN_FIXED_CODE_ERROR(SymbolAlreadyDefined, ErrorCode::SymbolAlreadyDefined)
QUARN_FIXED_CODE_ERROR(SymbolAlreadyAssigned, ErrorCode::SymbolAlreadyAssigned)
QUARN_FIXED_CODE_ERROR(MissingAssignmentError, ErrorCode::MissingAssignment)
QUARN_FIXED_CODE_ERROR(CircularDependency, ErrorCode::CircularDependency)
QUARN_FIXED_CODE_ERROR(ModelDeclarationNotFound, ErrorCode::ModelDeclarationNotFound)

QUARN_POSITION_FACTORY(ImportedFileNotFound)
QUARN_POSITION_FACTORY(VariableNotFound)
QUARN_POSITION_FACTORY(SymbolAlreadyDefined)
QUARN_POSITION_FACTORY(MissingAssignmentError)
QUARN_POSITION_FACTORY(CircularDependency)
QUARN_POSITION_FACTORY(ModelDeclarationNotFound)

#undef QUARN_FIXED_CODE_ERROR
#undef QUARN_POSITION_FACTORY

std::shared_ptr<TypeNotFound> TypeNotFound::create(std::span<const Token> segments, const std::string& sourceId) {
    std::string joined;
    for (const auto& segment : segments) {
        // Compares addresses, not text, so only the first element goes without a dot: segments a
        // and a still give "a.a".
        if (&segment != &segments.front()) {
            joined += '.';
        }
        joined += segment.lexeme;
    }
    // front() on an empty span is undefined, hence the check before each use. Segments geo at 4:7
    // and Point at 4:11 give "geo.Point" at 4:7.
    const unsigned long line = segments.empty() ? 0 : segments.front().line;
    const unsigned long column = segments.empty() ? 0 : segments.front().column;
    return std::shared_ptr<TypeNotFound>(new TypeNotFound(line, column, sourceId, joined));
}

std::shared_ptr<MethodNotFound> MethodNotFound::create(const Token& token, const std::string& methodName,
                                                       const std::string& sourceId) {
    // The two strings swap places here: the factory takes the method name first, the constructor
    // the source id. Both have the same type, so the compiler would not notice a mix-up.
    return std::shared_ptr<MethodNotFound>(new MethodNotFound(token.line, token.column, sourceId, methodName));
}

std::shared_ptr<MemberNotFound> MemberNotFound::create(const Token& token, const std::string& sourceId) {
    // The token serves twice: its position places the error and its lexeme is the member name
    // reported.
    return std::shared_ptr<MemberNotFound>(new MemberNotFound(token.line, token.column, sourceId, token.lexeme));
}

std::shared_ptr<SymbolAlreadyAssigned> SymbolAlreadyAssigned::create(const Token& token,
                                                                     const std::string& sourceId) {
    // As with MemberNotFound, the name comes from the token, so pass the token of the symbol
    // itself.
    return std::shared_ptr<SymbolAlreadyAssigned>(
        new SymbolAlreadyAssigned(token.line, token.column, sourceId, token.lexeme));
}

}  // namespace Quarn
