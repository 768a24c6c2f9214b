#pragma once

// The containers of the snap solver's records. They are looked up by object address, but every
// walk over them follows the order in which entries were added, so two runs on the same model
// try and force mates in the same order whatever addresses the allocator hands out.

#include <cstddef>
#include <iterator>
#include <list>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quarn::Physics3D::Snap {

// A map from the address of a Key to a Value (a shared record), iterated in insertion order.
// Lookups never insert; setting an existing key replaces its value in place. Its nodes come
// from a pool of its own, given back when the map goes.
template <typename Key, typename Value>
class AddressMap {
public:
    using Entry = std::pair<const Key*, Value>;
    using Entries = std::pmr::list<Entry>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    AddressMap() = default;
    AddressMap(const AddressMap&) = delete;
    AddressMap& operator=(const AddressMap&) = delete;

    // The value stored under `key`, or an empty Value when there is none.
    Value find(const Key* key) const {
        auto at = index_.find(key);
        return at == index_.end() ? Value{} : at->second->second;
    }
    bool contains(const Key* key) const { return index_.count(key) != 0; }

    // Stores `value` under `key`: a new key goes to the end, a known one keeps its place.
    void set(const Key* key, Value value) {
        auto at = index_.find(key);
        if (at != index_.end()) {
            at->second->second = std::move(value);
            return;
        }
        entries_.emplace_back(key, std::move(value));
        index_.emplace(key, std::prev(entries_.end()));
    }

    // Removes the entry at `at` and returns the one after it.
    iterator erase(iterator at) {
        index_.erase(at->first);
        return entries_.erase(at);
    }
    bool erase(const Key* key) {
        auto at = index_.find(key);
        if (at == index_.end()) {
            return false;
        }
        entries_.erase(at->second);
        index_.erase(at);
        return true;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::pmr::unsynchronized_pool_resource pool_;
    Entries entries_{&pool_};
    std::pmr::unordered_map<const Key*, iterator> index_{&pool_};
};

// A set of pointers (plain or shared), unique by address, iterated in insertion order.
template <typename Element>
class InsertionOrderedSet {
public:
    using const_iterator = typename std::vector<Element>::const_iterator;

    // False when the element was already there.
    bool insert(const Element& element) {
        if (!index_.insert(element).second) {
            return false;
        }
        elements_.push_back(element);
        return true;
    }
    bool contains(const Element& element) const { return index_.count(element) != 0; }
    std::size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const_iterator begin() const { return elements_.begin(); }
    const_iterator end() const { return elements_.end(); }

private:
    std::vector<Element> elements_;
    std::unordered_set<Element> index_;
};

// Any number of values per key address: what matters to the solver is how many a key has and
// how many there are in all; the values stay in insertion order. The counts' nodes come from a
// pool of its own.
template <typename Key, typename Value>
class AddressMultiMap {
public:
    using Entry = std::pair<const Key*, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    AddressMultiMap() = default;
    AddressMultiMap(const AddressMultiMap&) = delete;
    AddressMultiMap& operator=(const AddressMultiMap&) = delete;

    void add(const Key* key, Value value) {
        entries_.emplace_back(key, std::move(value));
        ++counts_[key];
    }
    std::size_t count(const Key* key) const {
        auto at = counts_.find(key);
        return at == counts_.end() ? 0 : at->second;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::pmr::unsynchronized_pool_resource pool_;
    std::vector<Entry> entries_;
    std::pmr::unordered_map<const Key*, std::size_t> counts_{&pool_};
};

}  // namespace Quarn::Physics3D::Snap
