#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "quarn/lang/Node.h"

namespace Quarn::Internal {

// Moves the members for which `removed` holds, in list order, from `members` to the end of
// `aside`; the others keep their order. Documents and models keep removed members aside until
// their next `unbind`, because analysis may already have bound back references into them.
template <typename Predicate>
void moveMembersIf(std::vector<NodeRef<Node>>& members, std::vector<NodeRef<Node>>& aside,
                   Predicate removed) {
    const auto kept = std::stable_partition(members.begin(), members.end(), std::not_fn(removed));
    aside.insert(aside.end(), std::make_move_iterator(kept), std::make_move_iterator(members.end()));
    members.erase(kept, members.end());
}

// Unbinds and releases the members set aside by `moveMembersIf`. The list is emptied before the
// first unbind, so that nothing reached from those members sees it half-released.
inline void unbindMembersSetAside(std::vector<NodeRef<Node>>& aside) {
    const auto removed = std::move(aside);
    aside.clear();
    for (const auto& member : removed) {
        member->unbind();
    }
}

}  // namespace Quarn::Internal
