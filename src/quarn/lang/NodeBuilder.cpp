/*
 * Folds the segments from the left, moving the chain so far into each new member access, so a, b,
 * c builds a.b first and then (a.b).c.
 */
#include "quarn/lang/NodeBuilder.h"

#include "quarn/lang/Constant.h"
#include "quarn/lang/MemberAccess.h"

namespace Quarn {

std::shared_ptr<Expression> NodeBuilder::reference(const std::vector<Token>& segments) {
    if (segments.empty()) {
        return {};
    }
    std::shared_ptr<Expression> expression = Constant::create(segments.front());
    for (size_t i = 1; i < segments.size(); ++i) {
        expression = MemberAccess::create(std::move(expression), segments[i]);
    }
    return expression;
}

}  // namespace Quarn
