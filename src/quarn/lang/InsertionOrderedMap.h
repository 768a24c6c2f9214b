#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quarn::Internal {

// A map that hands its entries out in the order their keys were first inserted, so that every
// walk over it (member walks, dumps, exports, analysis results) gives the same order on every
// run; keys that are pointers would otherwise come out in address order. Lookups go through a
// hash index. Entries are never removed, so positions stay valid while a walk runs, even when
// the walk inserts new keys (a walk by index then also meets the new entries).
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class InsertionOrderedMap {
public:
    using Entry = std::pair<Key, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // The value under the key, or null; never inserts.
    Value* find(const Key& key) {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    const Value* find(const Key& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    bool contains(const Key& key) const { return index_.find(key) != index_.end(); }

    // Adds the entry unless the key is present (the first value stays); returns whether it was
    // added.
    bool insert(const Key& key, Value value) {
        if (!index_.emplace(key, entries_.size()).second) {
            return false;
        }
        entries_.emplace_back(key, std::move(value));
        return true;
    }

    // Stores the value under the key: a new key goes last, an existing key keeps its place and
    // takes the new value.
    void insertOrAssign(const Key& key, Value value) {
        if (auto* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        insert(key, std::move(value));
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The entry at a position in insertion order; the position must be below size().
    const Entry& at(size_t position) const { return entries_.at(position); }
    // Entries in insertion order.
    const std::vector<Entry>& entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    std::unordered_map<Key, size_t, Hash> index_;
};

}  // namespace Quarn::Internal
