#pragma once

#include <memory>

#include "quarn/lang/Expression.h"

namespace Quarn {

// receiver[index].
class Indexing : public Expression {
public:
    Indexing() : Expression(NodeType::Indexing) {}

    // First and last token stay `Unset`; the parser sets them.
    static std::shared_ptr<Indexing> create(std::shared_ptr<Expression> receiver,
                                            std::shared_ptr<Expression> index);

    QUARN_NODE_BOILERPLATE(Indexing)
    // Unbinds receiver and index, then releases the bound type.
    void unbind() override;

    std::shared_ptr<Expression> getReceiver() const { return receiver_; }
    std::shared_ptr<Expression> getIndex() const { return index_; }

private:
    NodeRef<Expression> receiver_;
    NodeRef<Expression> index_;
};

}  // namespace Quarn
