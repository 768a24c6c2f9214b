#include "quarn/lang/Array.h"

namespace Quarn {

std::shared_ptr<Array> Array::create(std::vector<std::shared_ptr<Expression>>&& elements,
                                     const Token& first, const Token& last) {
    auto array = makeNode<Array>();
    linkAll(*array, array->elements_, std::move(elements));
    array->setFirstToken(first);
    array->setLastToken(last);
    return array;
}

void Array::unbind() {
    for (const auto& element : elements_) {
        if (element) {
            element->unbind();
        }
    }
    Expression::unbind();
}

}  // namespace Quarn
