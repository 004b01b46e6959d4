#pragma once

#include "engine/elements/Element.h"

#include <algorithm>
#include <vector>

namespace zeq
{

// A container's list of children of one kind (its auxes, routers, chains): the list orders them,
// the owner's child slots own them.

// Takes child out of the list and out of the owner's children (which may delete it); false when it
// is null or not listed.
template <class Child> bool removeListedChild(Element& owner, std::vector<Child*>& list, Child* child)
{
    auto it = std::find(list.begin(), list.end(), child);
    if (child == nullptr || it == list.end())
        return false;
    list.erase(it);
    owner.removeChild(child);
    return true;
}

// Takes out every child of the list, from the first.
template <class Child> void removeAllListedChildren(Element& owner, std::vector<Child*>& list)
{
    while (!list.empty())
    {
        Child* child = list.front();
        list.erase(list.begin());
        owner.removeChild(child);
    }
}

} // namespace zeq
