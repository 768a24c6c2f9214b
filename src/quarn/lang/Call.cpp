/*
 * Builds a call node that owns the links to its receiver and arguments, and undoes analysis across
 * them.
 */
#include "quarn/lang/Call.h"

namespace Quarn {

std::shared_ptr<Call> Call::create(std::shared_ptr<Expression> receiver,
                                   std::vector<std::shared_ptr<Expression>>&& arguments) {
    auto call = makeNode<Call>();
    call->receiver_ = {*call, std::move(receiver)};
    linkAll(*call, call->arguments_, std::move(arguments));
    return call;
}

void Call::unbind() {
    method_.reset();
    if (receiver_) {
        receiver_->unbind();
    }
    // Arguments stay in the list, only their bindings go; null entries are skipped.
    for (const auto& argument : arguments_) {
        if (argument) {
            argument->unbind();
        }
    }
    Expression::unbind();
}

}  // namespace Quarn
