#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn {

class Expression;

// Builds expressions for code that makes syntax trees without a parser.
class NodeBuilder {
public:
    // The expression naming the dotted path of the segments: empty for no segments, a constant
    // for one, otherwise a left-nested member-access chain over a constant of the first segment.
    static std::shared_ptr<Expression> reference(const std::vector<Token>& segments);
};

}  // namespace Quarn
