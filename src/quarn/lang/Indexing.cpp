/*
 * Builds indexing nodes and unbinds them operands first, so one call on the outer node reaches the
 * expressions nested in it.
 */
#include "quarn/lang/Indexing.h"

namespace Quarn {

std::shared_ptr<Indexing> Indexing::create(std::shared_ptr<Expression> receiver,
                                           std::shared_ptr<Expression> index) {
    auto indexing = makeNode<Indexing>();
    indexing->receiver_ = {*indexing, std::move(receiver)};
    indexing->index_ = {*indexing, std::move(index)};
    return indexing;
}

void Indexing::unbind() {
    // The create function stores both operands unchecked, so a null one is skipped here.
    if (receiver_) {
        receiver_->unbind();
    }
    if (index_) {
        index_->unbind();
    }
    Expression::unbind();
}

}  // namespace Quarn
