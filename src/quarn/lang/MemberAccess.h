#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/lang/Expression.h"
#include "quarn/lang/NodeToken.h"

namespace Quarn {

// receiver.member. A chain of names only (a.b.c: nested accesses over an identifier constant)
// is "flat"; the chain operations below answer for flat chains and give neutral results
// (false, 0, "", nothing appended) for any other receiver.
class MemberAccess : public Expression {
public:
    MemberAccess() : Expression(NodeType::MemberAccess) {}

    // First and last token stay `Unset`; the parser sets them.
    static std::shared_ptr<MemberAccess> create(std::shared_ptr<Expression> receiver,
                                                const Token& member);

    QUARN_NODE_BOILERPLATE(MemberAccess)
    // Releases the bound member, unbinds the receiver, then releases the bound type.
    void unbind() override;

    const Token& getMemberToken() const { return memberToken_; }
    std::shared_ptr<Node> getMember() const { return member_; }
    void setMember(std::shared_ptr<Node> member) { member_ = {*this, std::move(member)}; }
    std::shared_ptr<Expression> getReceiver() const { return receiver_; }
    void setReceiver(std::shared_ptr<Expression> receiver) { receiver_ = {*this, std::move(receiver)}; }

    // Whether the chain up to and including this access consists of names only.
    bool isFlat() const;
    // Number of names in a flat chain (a.b.c gives 3); 0 when the chain is not flat.
    size_t flatLength() const;
    // Dotted text of a flat chain; omitMember drops this access's own member, skipThis drops a
    // leading "this". Empty when the chain is not flat.
    std::string toFlatString(bool omitMember, bool skipThis) const;
    // Appends the name tokens of a flat chain (without a leading "this" when skipThis is set).
    void flattenTokensInto(std::vector<Token>& tokens, bool skipThis) const;
    // Appends the names of a flat chain, "this" included.
    void flattenInto(std::vector<std::string>& names) const;
    // Whether the access reaches a const model.
    bool isConst() const;
    // The assignment declaring the dotted path `segments` as seen from this access, where
    // `offset` is the index of the first segment after this access's own member.
    std::shared_ptr<VarAssignment> lookupDeclarationFromSegments(std::span<const Token> segments,
                                                                 size_t offset) const;

private:
    NodeToken memberToken_;
    NodeRef<Node> member_;
    NodeRef<Expression> receiver_;
};

}  // namespace Quarn
