/*
 * Resolves names written inside the documents of one namespace to declarations, using an index
 * that many lookups share. The index is filled first, each beginDocument followed by the adds of
 * its declarations. find then returns a remembered answer or has resolve match the name's dotted
 * suffixes against the index and rank the declarations whose namespace fits the rest. freeze must
 * run before several threads read a lookup, because find otherwise writes to answers_.
 */
#include "quarn/lang/NamespaceLookup.h"

#include <algorithm>
#include <utility>

#include "quarn/lang/Utils.h"

namespace Quarn {

std::vector<std::string> relativeNamespacePaths(const std::vector<std::string>& from,
                                                const std::vector<std::string>& to) {
    const size_t common = Internal::sharedPrefixLength(from, to);
    std::vector<std::string> paths;
    paths.reserve(common + 1);
    // The test runs before the decrement, so start goes from common down to 0 without wrapping.
    // From A.B to A.C one segment is shared, which gives "C" and then "A.C"; from A to A the first
    // path is empty, standing for the bare declared name.
    for (size_t start = common + 1; start-- > 0;) {
        std::string path;
        for (size_t i = start; i < to.size(); ++i) {
            if (i > start) {
                path += '.';
            }
            path += to[i];
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

void NamespaceIndex::beginDocument(std::vector<std::string> documentNamespace) {
    namespaces_.push_back(std::move(documentNamespace));
}

void NamespaceIndex::add(const std::string& name, std::shared_ptr<Node> declaration) {
    // Declarations added before any beginDocument fall under an empty namespace; without it,
    // size() - 1 below would wrap.
    if (namespaces_.empty()) {
        namespaces_.emplace_back();
    }
    byName_[name].push_back(Declaration{std::move(declaration), namespaces_.size() - 1, count_++});
}

const std::vector<NamespaceIndex::Declaration>* NamespaceIndex::declarationsOf(
    const std::string& name, const std::vector<std::vector<std::string>>*& namespaces) const {
    // The first index that has the name answers alone, with nothing merged from base_. Its
    // namespaces go out with it because document numbers count only within that index.
    for (const NamespaceIndex* index = this; index != nullptr; index = index->base_.get()) {
        if (auto declared = index->byName_.find(name); declared != index->byName_.end()) {
            namespaces = &index->namespaces_;
            return &declared->second;
        }
    }
    return nullptr;
}

NamespaceLookup::NamespaceLookup(std::vector<std::string> viewingNamespace,
                                 std::shared_ptr<const NamespaceIndex> index,
                                 std::shared_ptr<const NamespaceLookup> previous,
                                 std::unordered_map<std::string, std::shared_ptr<Node>> previousEntries)
    : namespace_(std::move(viewingNamespace)),
      index_(std::move(index)),
      previous_(std::move(previous)),
      previousEntries_(std::move(previousEntries)) {}

std::shared_ptr<Node> NamespaceLookup::find(const std::string& name) const {
    auto known = answers_.find(name);
    if (known != answers_.end()) {
        return known->second;
    }
    if (frozen_) {
        return resolve(name);
    }
    // A null answer is remembered too, so until the freeze an unknown name is searched for once.
    auto answer = resolve(name);
    answers_.emplace(name, answer);
    return answer;
}

void NamespaceLookup::freeze() const {
    frozen_ = true;
    // resolve calls find on previous_, which would otherwise still write its own answers.
    if (previous_) {
        previous_->freeze();
    }
}

bool NamespaceLookup::reaches(const std::string& name, const std::string& declaredName,
                              const std::vector<std::string>& declaringNamespace) const {
    for (const auto& path : relativeNamespacePaths(namespace_, declaringNamespace)) {
        if (path.empty() ? name == declaredName : name == path + "." + declaredName) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<Node> NamespaceLookup::resolve(const std::string& name) const {
    std::shared_ptr<Node> answer;
    bool answered = false;
    // An entry found here settles the name even when it holds null, while a null from previous_
    // leaves it open to the first offer.
    if (auto entry = previousEntries_.find(name); entry != previousEntries_.end()) {
        answer = entry->second;
        answered = true;
    } else if (previous_) {
        answer = previous_->find(name);
        answered = answer != nullptr;
    }
    if (!index_) {
        return answer;
    }

    // A name is offered under the declared name alone or after a path and a dot, so the declared
    // name is the whole name or what follows one of its dots.
    struct Offer {
        const NamespaceIndex::Declaration* declaration;
        const std::vector<std::string>* declaringNamespace;
    };
    std::vector<Offer> offers;
    // "A.B.M" is tried as "A.B.M", "B.M" and "M".
    for (size_t start = 0; start <= name.size();) {
        const std::string declaredName = name.substr(start);
        const std::vector<std::vector<std::string>>* namespaces = nullptr;
        if (const auto* declared = index_->declarationsOf(declaredName, namespaces)) {
            for (const auto& declaration : *declared) {
                const auto& declaringNamespace = (*namespaces)[declaration.document];
                if (reaches(name, declaredName, declaringNamespace)) {
                    offers.push_back(Offer{&declaration, &declaringNamespace});
                }
            }
        }
        const size_t dot = name.find('.', start);
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    if (offers.empty()) {
        return answer;
    }
    // Offers were gathered by suffix, longest first, so document order has to be restored.
    std::stable_sort(offers.begin(), offers.end(),
                     [](const Offer& a, const Offer& b) { return a.declaration->order < b.declaration->order; });

    auto later = offers.begin();
    if (!answered) {
        answer = later->declaration->node;
        ++later;
    }
    // In namespace A.B the name "M" spells 0 shared segments, so a later M declared in A.B,
    // sharing 2, replaces an earlier one from the empty namespace. An equal count replaces
    // nothing.
    const size_t spelled = Internal::sharedPrefixLength(namespace_, Internal::split(name, "."));
    for (; later != offers.end(); ++later) {
        if (Internal::sharedPrefixLength(namespace_, *later->declaringNamespace) > spelled) {
            answer = later->declaration->node;
        }
    }
    return answer;
}

}  // namespace Quarn
