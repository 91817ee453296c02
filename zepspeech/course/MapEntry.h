// Entering a value under a key of a map, replacing the value of an entry already there.
#pragma once

#include "zepgen/Containers.h"

namespace ZEP {

template <typename V, typename K> void SetMapEntry(Map<V, K>& map, K const& key, V const& value)
{
    int index = map.Find(key);
    if (index >= 0)
        map.ValueAt(static_cast<size_t>(index)) = value;
    else
        map.Add(key, value);
}

} // namespace ZEP
