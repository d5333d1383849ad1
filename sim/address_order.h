#pragma once

#include <algorithm>
#include <functional>
#include <vector>

// Groups, entities and behaviors are kept in ascending order of their addresses, and a newcomer goes
// after every element whose address is lower than or equal to its own. Adding the same object twice
// therefore keeps two adjacent entries, and the update order follows allocation, not the order of adding.
template <class T>
void InsertByAddress(std::vector<T*>& sequence, T* element) {
    sequence.insert(std::upper_bound(sequence.begin(), sequence.end(), element, std::less<T*>()), element);
}

// Deletes the owned elements last to first. An object added twice sits in adjacent entries and is
// deleted once.
template <class T>
void DeleteLastToFirst(std::vector<T*>& sequence) {
    while (!sequence.empty()) {
        T* last = sequence.back();
        sequence.pop_back();
        while (!sequence.empty() && sequence.back() == last) {
            sequence.pop_back();
        }
        delete last;
    }
}
