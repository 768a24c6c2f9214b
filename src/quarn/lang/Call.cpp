#include "quarn/lang/Call.h"

namespace Quarn {

std::shared_ptr<Call> Call::create(std::shared_ptr<Expression> receiver,
                                   std::vector<std::shared_ptr<Expression>>&& arguments) {
    auto call = makeNode<Call>();
    call->receiver_ = std::move(receiver);
    call->arguments_.assign(std::move(arguments), call->arena());
    return call;
}

void Call::unbind() {
    method_.reset();
    if (receiver_) {
        receiver_->unbind();
    }
    for (const auto& argument : arguments_) {
        if (argument) {
            argument->unbind();
        }
    }
    Expression::unbind();
}

}  // namespace Quarn
