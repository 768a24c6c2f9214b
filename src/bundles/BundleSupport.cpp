/*
 * Holds the non-template half of the bundle support: the error exits that the templated argument
 * and receiver checks call once a check has failed, and the loop that hands a bundle's
 * registration rows to the evaluator.
 */
#include "bundles/BundleSupport.h"

#include <stdexcept>

#include <fmt/format.h>

namespace Quarn::BundleSupport {

void requireArguments(const std::vector<Core::Any>& arguments, std::size_t count, const char* native) {
    // Only a short list is rejected; surplus arguments pass. With count 1 and an empty list the
    // text ends "needs 1 argument, got 0".
    if (arguments.size() < count) {
        throw std::runtime_error(fmt::format("{} needs {} argument{}, got {}", native, count, count == 1 ? "" : "s",
                                             arguments.size()));
    }
}

void throwWrongArgumentClass(const Site& site) {
    throw std::runtime_error(fmt::format("{}: argument {} is not a {}", site.native, site.parameter, site.modelType));
}

// The index counts from zero, being the number of elements already read.
void throwWrongElementClass(const Site& site, std::size_t index) {
    throw std::runtime_error(fmt::format("{}: element {} of argument {} is not a {}", site.native, index,
                                         site.parameter, site.modelType));
}

// Also reached for a null receiver, since the dynamic_cast in receiverAs then gives null too.
void throwWrongReceiver(const char* native, const char* modelType) {
    throw std::runtime_error(fmt::format("{} called on an object that is not a {}", native, modelType));
}

void registerRows(Core::EvaluatorContext& context, std::span<const RegistrationRow> rows) {
    using Kind = RegistrationRow::Kind;
    for (const RegistrationRow& row : rows) {
        switch (row.kind) {
            case Kind::Factory:
                context.registerFactory(row.key, row.factory);
                break;
            case Kind::StaticMethod:
                context.registerStaticMethod(row.key, row.staticMethod);
                break;
            // Needs a non-null methods pointer, as it is dereferenced unchecked; a later row with
            // the same key and table overwrites the earlier entry.
            case Kind::MemberNative:
                (*row.methods)[row.key] = row.memberNative;
                break;
            case Kind::BinaryOperator:
                context.registerBinaryOperatorMethod(row.key, row.binaryOperator);
                break;
            case Kind::UnaryOperator:
                context.unaryOperators[row.key] = row.unaryOperator;
                break;
        }
    }
}

}  // namespace Quarn::BundleSupport
