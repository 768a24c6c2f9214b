#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quarn/lang/Node.h"

namespace Quarn {

enum class PrimitiveTypeType : std::int32_t { Real = 0, Int = 1, Bool = 2, String = 3 };

// One of the built-in value types. Primitive types compare by kind, never by node: each
// `create` makes a new node.
class PrimitiveType : public Type {
public:
    explicit PrimitiveType(PrimitiveTypeType kind) : Type(NodeType::PrimitiveType), kind_(kind) {}

    static std::shared_ptr<PrimitiveType> create(PrimitiveTypeType kind);

    QUARN_NODE_BOILERPLATE(PrimitiveType)
    std::shared_ptr<Type> asType() override { return shared(this); }

    PrimitiveTypeType getTypeType() const { return kind_; }

    // "Real", "Int", "Bool", "String".
    std::string toString() override;
    // The same text as toString.
    std::string toKey() override;
    // Same kind, or Int into Real; nothing else.
    bool isAssignableTo(const std::shared_ptr<Type>& target) override;

private:
    PrimitiveTypeType kind_;
};

}  // namespace Quarn
