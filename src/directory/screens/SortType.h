#pragma once
// The sort order of a directory list, shared (through a boost::shared_ptr)
// between the list and the filter screen that changes it.

namespace Directory {

enum SortType : int {
    SortNone = 0,    // the given order
    SortByName = 1,  // by name
    SortByRange = 3, // by distance from the reference point
    SortKeep = 1000  // never stored: the list keeps its current order
};

} // namespace Directory
