#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

#include "kyn/Object.h"
#include "kyn/Referenced.h"

namespace kyn::detail {

// Disjoint sets over 0..n-1, kept in a caller's list so that a step reuses its room: reset(n)
// makes each element a set of its own, find gives a set's representative (halving the path on
// the way), join merges the sets of two elements.
struct DisjointSets {
    std::vector<int>& parent;

    void reset(std::size_t n)
    {
        parent.resize(n);
        std::iota(parent.begin(), parent.end(), 0);
    }
    int find(int i)
    {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

template <class T>
bool holds(const std::vector<ref_ptr<T>>& list, const T* item)
{
    for (const auto& e : list)
        if (e.get() == item)
            return true;
    return false;
}

template <class T>
bool eraseFrom(std::vector<ref_ptr<T>>& list, const T* item)
{
    return std::erase_if(list, [item](const ref_ptr<T>& e) { return e.get() == item; }) > 0;
}

// Appends an item not held yet; false for null or an item held already.
template <class T>
bool addOnce(std::vector<ref_ptr<T>>& list, T* item)
{
    if (!item || holds(list, item))
        return false;
    list.push_back(item);
    return true;
}

// The first item of that name, else null; the empty name finds nothing.
template <class T>
T* findByName(const std::vector<ref_ptr<T>>& list, const Name& name)
{
    if (name.empty())
        return nullptr;
    for (const auto& item : list)
        if (item->getName() == name)
            return item.get();
    return nullptr;
}

// addOnce and eraseFrom for the lists of an owner that simulations gather: a change marks the
// owner's parts, so simulations that gathered it gather again.
template <class T>
bool addHeld(Object& owner, std::vector<ref_ptr<T>>& list, T* item)
{
    if (!addOnce(list, item))
        return false;
    touchParts(owner);
    return true;
}

template <class T>
bool removeFrom(Object& owner, std::vector<ref_ptr<T>>& list, T* item)
{
    if (!eraseFrom(list, item))
        return false;
    touchParts(owner);
    return true;
}

}  // namespace kyn::detail
