#pragma once

#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn {

// Named model error codes, so that a reporting stage writes ErrorCode::InvalidExpression rather
// than a bare number. The numbers and texts live in ErrorCodes.def.
namespace ErrorCode {
#define QUARN_ERROR_CODE(Name, Code, Base) inline constexpr unsigned long Name = Code;
#include "quarn/lang/ErrorCodes.def"
}  // namespace ErrorCode

class ErrorVisitor;

// A model error: a code and the source position where a stage found it. Errors are values that
// stages report and carry on; they never change after construction.
class Error {
public:
    Error(unsigned long code, unsigned long line, unsigned long column, const std::string& sourceId);
    virtual ~Error() = default;

    static std::shared_ptr<Error> create(unsigned long code, unsigned long line, unsigned long column,
                                         const std::string& sourceId);

    // Dispatches to the visitor operation of the error's class.
    virtual std::string accept(ErrorVisitor& visitor) const;

    unsigned long getErrorCode() const { return errorCode_; }
    unsigned long getLine() const { return line_; }
    unsigned long getColumn() const { return column_; }
    // The model file's path, or "<unknown>"-style text for model text given as a string.
    std::string getSourceId() const { return sourceId_; }

private:
    unsigned long errorCode_;
    unsigned long line_;
    unsigned long column_;
    std::string sourceId_;
};

// A cycle found in the dependencies of a model (always code 20008).
class CycleFoundError : public Error {
public:
    CycleFoundError(unsigned long line, unsigned long column, const std::string& sourceId,
                    const std::string& modelName, const std::string& cyclicNodes);

    static std::shared_ptr<CycleFoundError> create(unsigned long line, unsigned long column,
                                                   const std::string& sourceId, const std::string& modelName,
                                                   const std::string& cyclicNodes);

    std::string accept(ErrorVisitor& visitor) const override;

    std::string getModelName() const { return modelName_; }
    std::string getCyclicNodesAsString() const { return cyclicNodes_; }

private:
    std::string modelName_;
    std::string cyclicNodes_;
};

// A plain error reported for a failure that was caught (a native or an operator that threw): it
// formats as its code does, and keeps the failure's own text, which is logged after the error's
// line wherever errors are printed (logFailureOf).
class CaughtFailureError : public Error {
public:
    CaughtFailureError(unsigned long code, unsigned long line, unsigned long column, const std::string& sourceId,
                       std::string failure)
        : Error(code, line, column, sourceId), failure_(std::move(failure)) {}

    // A failure caught while evaluating (a native, an operator, a conversion or a hook threw):
    // error 30006 at `at`, keeping the exception's text.
    static std::shared_ptr<CaughtFailureError> create(const Token& at, const std::string& sourceId,
                                                      const std::exception& failure) {
        return std::make_shared<CaughtFailureError>(ErrorCode::MissingImplementation, at.line, at.column, sourceId,
                                                    failure.what());
    }

    const std::string& getFailure() const { return failure_; }

private:
    std::string failure_;
};

// An error whose message names one piece of text (a type, a member, a path, ...).
class StringParameterError : public Error {
public:
    StringParameterError(unsigned long code, unsigned long line, unsigned long column,
                         const std::string& sourceId, const std::string& parameter);

    static std::shared_ptr<StringParameterError> create(unsigned long code, unsigned long line,
                                                        unsigned long column, const std::string& sourceId,
                                                        const std::string& parameter);

    std::string accept(ErrorVisitor& visitor) const override;

    std::string getStringParameter() const { return parameter_; }

private:
    std::string parameter_;
};

// 10023: the parameter is the imported path.
class ImportedFileNotFound : public StringParameterError {
public:
    ImportedFileNotFound(unsigned long line, unsigned long column, const std::string& sourceId,
                         const std::string& path);
    static std::shared_ptr<ImportedFileNotFound> create(unsigned long line, unsigned long column,
                                                        const std::string& sourceId, const std::string& path);
};

// 20001: the parameter is the type's segments joined by ".".
class TypeNotFound : public StringParameterError {
public:
    TypeNotFound(unsigned long line, unsigned long column, const std::string& sourceId,
                 const std::string& typeSegments);
    // Positioned at the first segment; an empty list gives position 0:0 and an empty name.
    static std::shared_ptr<TypeNotFound> create(std::span<const Token> segments, const std::string& sourceId);
    static std::shared_ptr<TypeNotFound> create(std::initializer_list<Token> segments, const std::string& sourceId) {
        return create(std::span<const Token>(segments.begin(), segments.size()), sourceId);
    }

    std::string getTypeSegments() const { return getStringParameter(); }
};

// 20002: the parameter is the variable name.
class VariableNotFound : public StringParameterError {
public:
    VariableNotFound(unsigned long line, unsigned long column, const std::string& sourceId,
                     const std::string& name);
    static std::shared_ptr<VariableNotFound> create(unsigned long line, unsigned long column,
                                                    const std::string& sourceId, const std::string& name);
};

// 20003: the parameter is the method name.
class MethodNotFound : public StringParameterError {
public:
    MethodNotFound(unsigned long line, unsigned long column, const std::string& sourceId,
                   const std::string& methodName);
    // Note the order: the method name comes before the source id.
    static std::shared_ptr<MethodNotFound> create(const Token& token, const std::string& methodName,
                                                  const std::string& sourceId);
};

// 20004: the parameter is the member name.
class MemberNotFound : public StringParameterError {
public:
    MemberNotFound(unsigned long line, unsigned long column, const std::string& sourceId,
                   const std::string& memberName);
    static std::shared_ptr<MemberNotFound> create(const Token& token, const std::string& sourceId);
};

// 20006: the parameter is the symbol name.
class SymbolAlreadyDefined : public StringParameterError {
public:
    SymbolAlreadyDefined(unsigned long line, unsigned long column, const std::string& sourceId,
                         const std::string& name);
    static std::shared_ptr<SymbolAlreadyDefined> create(unsigned long line, unsigned long column,
                                                        const std::string& sourceId, const std::string& name);
};

// 20007: the parameter is the symbol name.
class SymbolAlreadyAssigned : public StringParameterError {
public:
    SymbolAlreadyAssigned(unsigned long line, unsigned long column, const std::string& sourceId,
                          const std::string& name);
    static std::shared_ptr<SymbolAlreadyAssigned> create(const Token& token, const std::string& sourceId);
};

// 30003: the parameter is the path of the declaration left without a value.
class MissingAssignmentError : public StringParameterError {
public:
    MissingAssignmentError(unsigned long line, unsigned long column, const std::string& sourceId,
                           const std::string& varDeclarationPath);
    static std::shared_ptr<MissingAssignmentError> create(unsigned long line, unsigned long column,
                                                          const std::string& sourceId,
                                                          const std::string& varDeclarationPath);

    std::string getVarDeclarationPath() const { return getStringParameter(); }
};

// 30004: the parameter is the text of the cycle.
class CircularDependency : public StringParameterError {
public:
    CircularDependency(unsigned long line, unsigned long column, const std::string& sourceId,
                       const std::string& cycle);
    static std::shared_ptr<CircularDependency> create(unsigned long line, unsigned long column,
                                                      const std::string& sourceId, const std::string& cycle);

    std::string getCycleAsString() const { return getStringParameter(); }
};

// 30008: the parameter is the requested model name, possibly empty.
class ModelDeclarationNotFound : public StringParameterError {
public:
    ModelDeclarationNotFound(unsigned long line, unsigned long column, const std::string& sourceId,
                             const std::string& modelName);
    static std::shared_ptr<ModelDeclarationNotFound> create(unsigned long line, unsigned long column,
                                                            const std::string& sourceId,
                                                            const std::string& modelName);

    std::string getModelName() const { return getStringParameter(); }
};

// Double dispatch over the error classes; each operation returns the error's text.
class ErrorVisitor {
public:
    virtual std::string visitError(const Error& error) = 0;
    virtual std::string visitCycleFoundError(const CycleFoundError& error) = 0;
    virtual std::string visitStringParameterError(const StringParameterError& error) = 0;
    virtual ~ErrorVisitor() = default;
};

}  // namespace Quarn
