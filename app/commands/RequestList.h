#pragma once
// The program's request queue: one header node with a child node per item of the command
// file being processed.

#include "LinkedList.h"

#include <any>
#include <cstdint>
#include <typeinfo>

namespace zendpost {

LinkedList& RequestList();

// Whether the node in `slot` holds a Record (an OpdrachtHeader, an OpdrachtItem).
template <class Record>
bool Holds(const LinkedList& list, std::int32_t slot)
{
    return slot > 0 && slot <= list.SlotCapacity() && list.NodeItem(slot).type() == typeid(Record);
}

// A copy of the Record in `slot`; std::bad_any_cast when it holds another.
template <class Record>
Record Read(const LinkedList& list, std::int32_t slot)
{
    return std::any_cast<Record>(list.NodeItem(slot));
}

} // namespace zendpost
