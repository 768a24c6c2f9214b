#pragma once

#include <memory>
#include <string>

#include "quarn/lang/Error.h"

// The codes of the errors the simulation mapping reports. They travel as the code of an ordinary
// Quarn::Error (codes 5, 15, 16, 17 and 20 as a Quarn::StringParameterError carrying a path, a connector
// name, a terrain's sizes or a member), far below the language's own codes, and KynQuarnErrorFormatter renders them.
enum KYNQuarnError : unsigned long {
#define KYN_QUARN_ERROR(Name, Code, Text, WithParameter, Warning) Name = Code,
#include "quarnkyn/KYNQuarnError.def"
};

namespace QuarnKyn {

// A mapper error about one model object: positioned where the object or its member was written
// (Quarn::Core::placeOf), and naming the object, which the formatter appends as " (in NAME)".
// The parameter is the code's own (the path of code 5, the connector of code 15), else empty.
class MappingError : public Quarn::StringParameterError {
public:
    MappingError(unsigned long code, unsigned long line, unsigned long column, const std::string& sourceId,
                 const std::string& parameter, std::string objectName)
        : StringParameterError(code, line, column, sourceId, parameter), objectName_(std::move(objectName)) {}

    const std::string& getObjectName() const { return objectName_; }

private:
    std::string objectName_;
};

}  // namespace QuarnKyn
