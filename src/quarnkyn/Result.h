#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kyn/kyn.h"
#include "quarn/lang/ErrorReporter.h"

namespace Quarn {
// A list of errors in reporting order.
using Errors = ErrorReporter::ErrorList;
}  // namespace Quarn

namespace Quarn::Core {
class Object;
}

namespace QuarnKyn {

class QuarnToKynMapper;

// What one load call gives back: the assembly the mapper built (not yet in the simulation), the
// evaluated root object (or the empty object mapped in its place), every error (the language's,
// then the mapper's), and the mapper with its tables. A copy shares the root object, the errors
// and the mapper and holds its own reference on the assembly, so the assembly and everything
// the mapper's tables name live while any copy lives.
class Result {
public:
    Result(kynSDK::Assembly* assembly, std::shared_ptr<Quarn::Core::Object> quarn_object, Quarn::Errors errors,
           std::shared_ptr<QuarnToKynMapper> quarn_to_kyn_mapper)
        : assembly_(assembly),
          quarnObject_(std::move(quarn_object)),
          errors_(std::move(errors)),
          mapper_(std::move(quarn_to_kyn_mapper)) {}

    // The assembly; no reference is taken for the caller.
    kynSDK::Assembly* assembly() const { return assembly_.get(); }
    std::shared_ptr<Quarn::Core::Object> quarn_object() const { return quarnObject_; }
    Quarn::Errors errors() const { return errors_; }
    std::shared_ptr<QuarnToKynMapper> quarn_to_kyn_mapper() const { return mapper_; }

private:
    // Released in reverse order: the mapper first, the assembly last.
    kyn::ref_ptr<kynSDK::Assembly> assembly_;
    std::shared_ptr<Quarn::Core::Object> quarnObject_;
    Quarn::Errors errors_;
    std::shared_ptr<QuarnToKynMapper> mapper_;
};

}  // namespace QuarnKyn
