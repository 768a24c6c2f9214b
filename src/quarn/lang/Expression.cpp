/*
 * Unbinding drops only this node's hold on its type; both tokens stay.
 */
#include "quarn/lang/Expression.h"

namespace Quarn {

void Expression::unbind() { type_.reset(); }

}  // namespace Quarn
