/*
 * Keeps native function pointers under text keys and answers a miss with null. The lookups go
 * through one template that only calls find, so looking up neither inserts a key nor makes a table
 * give up its shared entries. Registering writes through operator[], which first gives a shared
 * table its own copy, so other contexts don't see the new entry.
 */
#include "quarn/core/EvaluatorContext.h"

namespace Quarn::Core {

namespace {

// Serves NativeTable and the plain MethodMap alike, since both offer find, end and value_type;
// nullptr converts to the table's function pointer type.
template <typename Table>
auto findIn(const Table& table, const std::string& key) -> typename Table::value_type::second_type {
    auto found = table.find(key);
    return found == table.end() ? nullptr : found->second;
}

}  // namespace

MemberNative findMemberNative(const MethodMap& methods, const std::string& methodName) {
    return findIn(methods, methodName);
}

void EvaluatorContext::registerFactory(const char* key, FactoryFunction factory) {
    factories[key] = factory;
}

void EvaluatorContext::registerStaticMethod(const char* key, StaticMethod method) {
    staticMethods[key] = method;
}

void EvaluatorContext::registerBinaryOperatorMethod(const char* key, BinaryOperatorFunction function) {
    binaryOperators[key] = function;
}

FactoryFunction EvaluatorContext::findFactory(const std::string& key) const {
    return findIn(factories, key);
}

StaticMethod EvaluatorContext::findStaticMethod(const std::string& key) const {
    return findIn(staticMethods, key);
}

BinaryOperatorFunction EvaluatorContext::findBinaryOperator(const std::string& key) const {
    return findIn(binaryOperators, key);
}

UnaryOperatorFunction EvaluatorContext::findUnaryOperator(const std::string& key) const {
    return findIn(unaryOperators, key);
}

bool EvaluatorContext::isEmpty() const {
    return factories.empty() && staticMethods.empty() && binaryOperators.empty() && unaryOperators.empty();
}

// Compares map pointers, not entries: two contexts filled separately with equal functions answer
// false.
bool EvaluatorContext::sharesEntriesWith(const EvaluatorContext& other) const {
    return factories.sharesWith(other.factories) && staticMethods.sharesWith(other.staticMethods) &&
           binaryOperators.sharesWith(other.binaryOperators) && unaryOperators.sharesWith(other.unaryOperators);
}

}  // namespace Quarn::Core
