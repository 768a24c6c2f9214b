#pragma once

#include <vector>

#include "kyn/Object.h"
#include "kyn/Referenced.h"

namespace kyn::detail {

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
