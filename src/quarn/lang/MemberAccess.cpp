/*
 * Builds dotted accesses as nested nodes, the last name outermost, and answers questions about
 * them by recursing through the receiver. The flat-chain functions descend until they meet an
 * identifier constant; any other innermost receiver makes the whole chain non-flat. Constness and
 * declaration lookup depend instead on bound members, bound nodes and types, so their answers can
 * change after unbind.
 */
#include "quarn/lang/MemberAccess.h"

#include <spdlog/spdlog.h>

#include "quarn/lang/Constant.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

// The receiver as a name constant (identifier token), or empty.
std::shared_ptr<Constant> nameConstant(const std::shared_ptr<Expression>& receiver) {
    if (!receiver || !receiver->isConstant()) {
        return {};
    }
    auto constant = receiver->asConstant();
    // Literal constants fail the token test, so a chain starting at one is not flat.
    return constant->getToken().type == TokenType::Identifier ? constant : nullptr;
}

// The receiver as a member access, or empty.
std::shared_ptr<MemberAccess> memberAccess(const std::shared_ptr<Expression>& receiver) {
    return receiver && receiver->isMemberAccess() ? receiver->asMemberAccess() : nullptr;
}

// The receiver as a member access that is itself a flat chain, or empty.
std::shared_ptr<MemberAccess> flatMemberAccess(const std::shared_ptr<Expression>& receiver) {
    auto access = memberAccess(receiver);
    return access && access->isFlat() ? access : nullptr;
}

// The type as a model declaration, or empty.
std::shared_ptr<ModelDeclaration> asModel(const std::shared_ptr<Type>& type) {
    return type && type->isModelDeclaration() ? type->asModelDeclaration() : nullptr;
}

}  // namespace

std::shared_ptr<MemberAccess> MemberAccess::create(std::shared_ptr<Expression> receiver,
                                                   const Token& member) {
    auto access = makeNode<MemberAccess>();
    // The node must exist first: it is the owner in the receiver link, and its arena is used to
    // set the token.
    access->receiver_ = {*access, std::move(receiver)};
    access->memberToken_.set(member, access->arena());
    return access;
}

void MemberAccess::unbind() {
    member_.reset();
    if (receiver_) {
        receiver_->unbind();
    }
    Expression::unbind();
}

bool MemberAccess::isFlat() const {
    if (nameConstant(receiver_)) {
        return true;
    }
    auto access = memberAccess(receiver_);
    return access && access->isFlat();
}

// The innermost access counts two, its name and its member, and each enclosing access adds one:
// a.b.c gives 2 + 1 = 3.
size_t MemberAccess::flatLength() const {
    if (nameConstant(receiver_)) {
        return 2;
    }
    auto access = flatMemberAccess(receiver_);
    return access ? access->flatLength() + 1 : 0;
}

std::string MemberAccess::toFlatString(bool omitMember, bool skipThis) const {
    const std::string& member = memberToken_->lexeme;
    if (auto name = nameConstant(receiver_)) {
        const std::string& first = name->getToken().lexeme;
        const bool dropFirst = skipThis && first == "this";
        if (omitMember) {
            return dropFirst ? std::string() : first;
        }
        return dropFirst ? member : first + "." + member;
    }
    auto access = flatMemberAccess(receiver_);
    if (!access) {
        return {};
    }
    // The inner member belongs to the prefix, so omitMember is not passed down. For this.a.b with
    // both flags set, the inner access yields "a", which is the result.
    std::string prefix = access->toFlatString(false, skipThis);
    if (omitMember) {
        return prefix;
    }
    return prefix.empty() ? member : prefix + "." + member;
}

void MemberAccess::flattenTokensInto(std::vector<Token>& tokens, bool skipThis) const {
    if (auto name = nameConstant(receiver_)) {
        if (!(skipThis && name->getToken().lexeme == "this")) {
            tokens.push_back(name->getToken());
        }
    } else if (auto access = flatMemberAccess(receiver_)) {
        access->flattenTokensInto(tokens, skipThis);
    } else {
        // Nothing has been appended by this point, because flatMemberAccess checks the whole chain
        // below before the recursion starts.
        return;
    }
    tokens.push_back(memberToken_);
}

void MemberAccess::flattenInto(std::vector<std::string>& names) const {
    if (auto name = nameConstant(receiver_)) {
        names.push_back(name->getToken().lexeme);
    } else if (auto access = flatMemberAccess(receiver_)) {
        access->flattenInto(names);
    } else {
        return;
    }
    names.push_back(memberToken_->lexeme);
}

// An unbound member gives false at once, even under a const receiver. Otherwise constness is
// inherited from the left: in a.b.c, a const model bound to a makes the whole access const if b
// and c are bound.
bool MemberAccess::isConst() const {
    if (!member_) {
        return false;
    }
    if (member_->isModelDeclaration() && member_->asModelDeclaration()->isConst()) {
        return true;
    }
    if (!receiver_) {
        return false;
    }
    if (auto access = memberAccess(receiver_)) {
        return access->isConst();
    }
    if (receiver_->isConstant()) {
        auto bound = receiver_->asConstant()->getBoundNode();
        return bound && bound->isModelDeclaration() && bound->asModelDeclaration()->isConst();
    }
    return false;
}

// Tries the innermost access first, so the longest remaining path wins. For a.b.c with segments a,
// b, c, d and offset 3, a.b is asked with offset 2: the type of a is searched for b.c.d, then the
// type of a.b for c.d. Back here, the type of a.b.c is searched for d.
std::shared_ptr<VarAssignment> MemberAccess::lookupDeclarationFromSegments(
    std::span<const Token> segments, size_t offset) const {
    if (segments.empty() || !receiver_) {
        return {};
    }
    const size_t last = segments.size() - 1;
    if (auto access = memberAccess(receiver_)) {
        // The nested call takes offset - 1, which would wrap around at zero.
        if (offset == 0) {
            SPDLOG_ERROR("Invalid offset");
            return {};
        }
        if (auto found = access->lookupDeclarationFromSegments(segments, offset - 1)) {
            return found;
        }
    }
    // The receiver's type declares this member and what follows it.
    if (auto model = asModel(receiver_->getType()); model && offset != 0) {
        if (auto found = model->lookupDeclarationFromSegments(segments, offset - 1, last)) {
            return found;
        }
    }
    // This access's own type declares what follows it.
    if (auto model = asModel(getType())) {
        if (auto found = model->lookupDeclarationFromSegments(segments, offset, last)) {
            return found;
        }
    }
    return {};
}

}  // namespace Quarn
