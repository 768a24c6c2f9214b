#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quarn::Internal {

// A map that hands its entries out in the order their keys were first inserted, so that every
// walk over it (member walks, dumps, exports, analysis results) gives the same order on every
// run; keys that are pointers would otherwise come out in address order. Entries are never
// removed, so positions stay valid while a walk runs, even when the walk inserts new keys (a walk
// by index then also meets the new entries). A small map (most are: the members of one symbol,
// the fields of one object) is searched in place; a hash index is built once it holds more than
// kSearchedInPlace entries, so that a small map costs one allocation instead of one per entry and
// a lookup costs a few key comparisons instead of hashing the key.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class InsertionOrderedMap {
public:
    using Entry = std::pair<Key, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;
    static constexpr size_t kSearchedInPlace = 8;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(const InsertionOrderedMap& other)
        : entries_(other.entries_),
          index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
    InsertionOrderedMap(InsertionOrderedMap&&) noexcept = default;
    InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
        if (this != &other) {
            *this = InsertionOrderedMap(other);
        }
        return *this;
    }
    InsertionOrderedMap& operator=(InsertionOrderedMap&&) noexcept = default;
    ~InsertionOrderedMap() = default;

    // The value under the key, or null; never inserts.
    Value* find(const Key& key) {
        const size_t position = positionOf(key);
        return position == npos ? nullptr : &entries_[position].second;
    }
    const Value* find(const Key& key) const {
        const size_t position = positionOf(key);
        return position == npos ? nullptr : &entries_[position].second;
    }
    bool contains(const Key& key) const { return positionOf(key) != npos; }
    // The value under a key given as another type that compares equal to the keys (a
    // std::string_view for std::string keys), so that a lookup makes no Key; the Hash must hash
    // both alike (it declares is_transparent).
    template <typename Other>
        requires requires { typename Hash::is_transparent; }
    Value* find(const Other& key) {
        const size_t position = positionOf(key);
        return position == npos ? nullptr : &entries_[position].second;
    }
    template <typename Other>
        requires requires { typename Hash::is_transparent; }
    const Value* find(const Other& key) const {
        const size_t position = positionOf(key);
        return position == npos ? nullptr : &entries_[position].second;
    }

    // Adds the entry unless the key is present (the first value stays); returns whether it was
    // added.
    bool insert(const Key& key, Value value) {
        if (entries_.size() < kSearchedInPlace) {
            if (positionOf(key) != npos) {
                return false;
            }
        } else if (!index_) {
            if (positionOf(key) != npos) {
                return false;
            }
            index_ = std::make_unique<Index>();
            index_->reserve(entries_.size() + 1);
            for (size_t position = 0; position < entries_.size(); ++position) {
                index_->emplace(entries_[position].first, position);
            }
            index_->emplace(key, entries_.size());
        } else if (!index_->emplace(key, entries_.size()).second) {
            return false;
        }
        entries_.emplace_back(key, std::move(value));
        return true;
    }

    // Adds an entry whose key the caller has just found missing (find), without searching again.
    void insertMissing(Key key, Value value) {
        if (index_) {
            index_->emplace(key, entries_.size());
        } else if (entries_.size() >= kSearchedInPlace) {
            insert(std::move(key), std::move(value));  // builds the index
            return;
        }
        entries_.emplace_back(std::move(key), std::move(value));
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

    // Room for count entries, so that inserting up to that many moves none of them again.
    void reserve(size_t count) { entries_.reserve(count); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The entry at a position in insertion order; the position must be below size().
    const Entry& at(size_t position) const { return entries_.at(position); }
    // Entries in insertion order.
    const std::vector<Entry>& entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    template <typename Other>
    size_t positionOf(const Other& key) const {
        if (!index_) {
            for (size_t position = 0; position < entries_.size(); ++position) {
                if (entries_[position].first == key) {
                    return position;
                }
            }
            return npos;
        }
        auto found = index_->find(key);
        return found == index_->end() ? npos : found->second;
    }

    // std::equal_to<> compares a key given as another type (find) without converting it.
    using Index = std::unordered_map<Key, size_t, Hash, std::equal_to<>>;

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;  // built past kSearchedInPlace entries
};

}  // namespace Quarn::Internal
