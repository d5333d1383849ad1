#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// Bit for bit, so that -0 and 0, or two different NaNs, count as a change: what was recorded is exactly
// what the world held.
template <class T>
bool SameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One field of one entity over the recorded ticks, row 0 being the oldest tick kept. Values are kept in runs:
// a constant run stores its value once however many rows it covers; a dense run stores one value per row,
// which is what a field that changes every tick (a moving entity's position) needs, without a row number per
// value. Finding a row is a binary search over the runs.
template <class T>
class cColumn {
public:
    using value_type = T;

    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    void Append(const T& value) {
        if (m_size == 0) {
            m_values.push_back(value);
            m_runs.push_back(Run{0, 0});
            m_size = 1;
            return;
        }
        Run& last = m_runs.back();
        const std::uint32_t row = static_cast<std::uint32_t>(m_size);
        const bool lastIsSingle = last.first == row - 1;
        if (SameBits(value, m_values.back())) {
            if (IsDense(last)) {
                if (lastIsSingle) {
                    last.value &= ~kDense;  // one row: the same thing as a constant run
                } else {
                    m_runs.push_back(Run{row, static_cast<std::uint32_t>(m_values.size() - 1)});
                }
            }
        } else {
            m_values.push_back(value);
            if (!IsDense(last)) {
                if (lastIsSingle) {
                    last.value |= kDense;
                } else {
                    m_runs.push_back(Run{row, static_cast<std::uint32_t>(m_values.size() - 1) | kDense});
                }
            }
        }
        ++m_size;
    }

    // The value of `row`, which must be below Size().
    const T& At(std::size_t row) const { return m_values[ValueIndex(FindRun(row), row)]; }
    const T& Back() const { return m_values.back(); }

    // The row after the last one that shares the run of `row`: a constant run ends where the next run begins,
    // a dense run holds one value per row.
    std::size_t RunEnd(std::size_t row) const {
        const std::size_t runIndex = FindRun(row);
        if (IsDense(m_runs[runIndex])) {
            return row + 1;
        }
        return runIndex + 1 < m_runs.size() ? m_runs[runIndex + 1].first : m_size;
    }

    // Forgets the oldest `count` rows.
    void DropFront(std::size_t count) {
        if (count == 0) {
            return;
        }
        if (count >= m_size) {
            Clear();
            return;
        }
        const std::size_t runIndex = FindRun(count);
        const std::uint32_t firstValue = ValueIndex(runIndex, count);
        m_runs.erase(m_runs.begin(), m_runs.begin() + static_cast<std::ptrdiff_t>(runIndex));
        m_runs.front().first = static_cast<std::uint32_t>(count);
        m_runs.front().value = firstValue | (m_runs.front().value & kDense);
        m_values.erase(m_values.begin(), m_values.begin() + firstValue);
        for (Run& run : m_runs) {
            run.first -= static_cast<std::uint32_t>(count);
            run.value -= firstValue;
        }
        m_size -= count;
    }

    // Keeps the first `size` rows only.
    void Truncate(std::size_t size) {
        if (size >= m_size) {
            return;
        }
        if (size == 0) {
            Clear();
            return;
        }
        const std::size_t runIndex = FindRun(size - 1);
        const std::uint32_t lastValue = ValueIndex(runIndex, size - 1);
        m_runs.resize(runIndex + 1);
        m_values.resize(lastValue + 1);
        m_size = size;
    }

    void Clear() {
        m_runs.clear();
        m_values.clear();
        m_size = 0;
    }

    // What the column holds, counted by what it stores rather than what its vectors have reserved.
    std::size_t StoredBytes() const { return m_runs.size() * sizeof(Run) + m_values.size() * sizeof(T); }

    // Every value stored, each once per run it begins or dense row it holds; with MapValues, for columns of ids
    // into a table that is compacted. `f` of MapValues must give values that differ different results.
    template <class F>
    void ForEachValue(F&& f) const {
        for (const T& value : m_values) {
            f(value);
        }
    }
    template <class F>
    void MapValues(F&& f) {
        for (T& value : m_values) {
            value = f(value);
        }
    }
    std::size_t RunCount() const { return m_runs.size(); }

private:
    static constexpr std::uint32_t kDense = 0x80000000u;

    struct Run {
        std::uint32_t first;  // first row of the run
        std::uint32_t value;  // index of its first value, with kDense set for one value per row
    };

    static bool IsDense(const Run& run) { return (run.value & kDense) != 0; }

    std::size_t FindRun(std::size_t row) const {
        const auto it = std::upper_bound(m_runs.begin(), m_runs.end(), row,
                                         [](std::size_t r, const Run& run) { return r < run.first; });
        return static_cast<std::size_t>(it - m_runs.begin()) - 1;
    }

    std::uint32_t ValueIndex(std::size_t runIndex, std::size_t row) const {
        const Run& run = m_runs[runIndex];
        const std::uint32_t base = run.value & ~kDense;
        return IsDense(run) ? base + static_cast<std::uint32_t>(row - run.first) : base;
    }

    std::vector<Run> m_runs;
    std::vector<T> m_values;
    std::size_t m_size = 0;
};
