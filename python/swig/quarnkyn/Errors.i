// Model errors and the reporter that collects them; str() of an error is its line
// "source:line:column message".

%{
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarnkyn/KynQuarnErrorFormatter.h"
%}

namespace Quarn {

%nodefaultctor Error;
class Error {
public:
    unsigned long getErrorCode() const;
    unsigned long getLine() const;
    unsigned long getColumn() const;
    std::string getSourceId() const;
};

class ErrorReporter {
public:
    ErrorReporter();
    void reportError(std::shared_ptr<Quarn::Error> error);
    std::size_t getErrorCount() const;
};

}  // namespace Quarn

%template(ErrorVector) std::vector<std::shared_ptr<Quarn::Error>>;

%extend Quarn::Error {
    std::string __str__() const {
        QuarnKyn::KynQuarnErrorFormatter formatter;
        return $self->accept(formatter);
    }
    std::string __repr__() const {
        QuarnKyn::KynQuarnErrorFormatter formatter;
        return "<Error " + std::to_string($self->getErrorCode()) + " " + $self->accept(formatter) + ">";
    }
}

%extend Quarn::ErrorReporter {
    std::vector<std::shared_ptr<Quarn::Error>> getErrors() const { return $self->getErrors(); }
}
