#pragma once
// Working memory of the path search, kept by the network between queries so that a query
// neither allocates nor clears anything in proportion to the network's size. Every entry carries
// the number of the search that wrote it; an entry from an earlier search reads as untouched, so
// no state of one query is ever seen by the next.

#include <cstdint>
#include <vector>

struct cSearchScratch {
    enum class State : std::uint8_t { kOpen, kClosed };

    // One per waypoint, by search number.
    struct Node {
        std::uint32_t search = 0;  // the search that wrote this entry; 0: none yet
        std::uint32_t parent = 0;  // search number, kNone at the start node
        float g = 0.0f;
        float h = 0.0f;
        std::uint32_t heapPos = 0;
        State state = State::kOpen;
    };

    struct HeapEntry {
        float f;
        std::uint32_t node;  // search number
        std::int64_t sequence;
    };

    // Starts a new search over `size` waypoints.
    void Begin(std::uint32_t size) {
        if (nodes.size() < size) {
            nodes.resize(size);
        }
        heap.clear();
        if (++search == 0) {  // the numbers wrapped: forget every entry once
            for (Node& node : nodes) {
                node.search = 0;
            }
            search = 1;
        }
    }

    std::vector<Node> nodes;
    std::vector<HeapEntry> heap;
    std::uint32_t search = 0;
};
