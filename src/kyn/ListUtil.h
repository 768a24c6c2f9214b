#pragma once

#include <vector>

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

// Marks that some assembly or body gained or lost a part, so simulations gather them again.
void touchStructure();

}  // namespace kyn::detail
