#pragma once

// Lookups in messages that came from a peer: an absent name or an index outside its list is an
// error the caller can catch, never undefined behaviour.

#include <stdexcept>
#include <string>
#include <vector>

#include <google/protobuf/map.h>
#include <google/protobuf/repeated_field.h>

namespace trelk::detail {

// The value stored under key; throws std::out_of_range "<what> not found: <key>" when absent.
template <typename Key, typename Value>
const Value& lookup(const google::protobuf::Map<Key, Value>& map, const std::string& key, const char* what)
{
    const auto found = map.find(key);
    if (found == map.end()) {
        throw std::out_of_range(std::string(what) + " not found: " + key);
    }
    return found->second;
}

// Element index of a list; throws std::out_of_range when index lies outside it.
template <typename Element>
const Element& element(const google::protobuf::RepeatedPtrField<Element>& list, int index, const std::string& what)
{
    if (index < 0 || index >= list.size()) {
        throw std::out_of_range("Index " + std::to_string(index) + " out of range for " + what + ", which holds " +
                                std::to_string(list.size()) + " values");
    }
    return list.Get(index);
}

// A copy of a repeated field.
template <typename Element>
std::vector<Element> copy(const google::protobuf::RepeatedField<Element>& list)
{
    return {list.begin(), list.end()};
}

inline std::vector<std::string> copy(const google::protobuf::RepeatedPtrField<std::string>& list)
{
    return {list.begin(), list.end()};
}

}  // namespace trelk::detail
