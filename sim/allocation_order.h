#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Groups, entities and behaviors are kept in the order they were made, and that order decides who
// updates first and which of two equally near neighbours is listed first. Their heap addresses would
// give an order as well, but where an object lands on the heap changes from run to run (address-space
// randomisation, whatever the font and window set-up allocated before it, the size of the
// environment), and with it the order of every float sum taken over the squad. One counter, read at
// construction, gives the same numbers to every run that builds the same objects in the same order.
class cAllocationNumber {
public:
    cAllocationNumber() : m_value(Next()) {}
    // A copy is a new object, so it lines up after everything made before it.
    cAllocationNumber(const cAllocationNumber&) : m_value(Next()) {}
    // Assignment changes what an object holds, not its place among its siblings: a sequence that holds
    // the target stays in order.
    cAllocationNumber& operator=(const cAllocationNumber&) { return *this; }

    std::uint64_t Get() const { return m_value; }

private:
    static std::uint64_t Next();

    std::uint64_t m_value;
};

// The null pointer sorts first, where its address put it.
template <class T>
std::uint64_t AllocationNumberOf(const T* element) {
    return element != nullptr ? element->GetAllocationNumber() : 0;
}

// A newcomer goes after every element whose number is lower than or equal to its own. Adding the same
// object twice therefore keeps two adjacent entries, and the update order follows allocation, not the
// order of adding.
template <class T>
void InsertByAllocation(std::vector<T*>& sequence, T* element) {
    const std::uint64_t number = AllocationNumberOf(element);
    sequence.insert(std::upper_bound(sequence.begin(), sequence.end(), number,
                                     [](std::uint64_t n, const T* e) { return n < AllocationNumberOf(e); }),
                    element);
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
