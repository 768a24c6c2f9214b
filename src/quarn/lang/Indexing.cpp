#include "quarn/lang/Indexing.h"

namespace Quarn {

std::shared_ptr<Indexing> Indexing::create(std::shared_ptr<Expression> receiver,
                                           std::shared_ptr<Expression> index) {
    return makeNode<Indexing>(std::move(receiver), std::move(index));
}

void Indexing::unbind() {
    if (receiver_) {
        receiver_->unbind();
    }
    if (index_) {
        index_->unbind();
    }
    Expression::unbind();
}

}  // namespace Quarn
