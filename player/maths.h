#pragma once
#include <cstddef>
#include <cstdint>

// The two shared math helpers: every sine and power of the sequencer goes through them,
// so that both systems compute the same bits.
double sineHelper(double radians);
double powHelper(double base, double exponent);   // 2^(exponent * log2(base)), rounded to double

// The slots of the tables that keep exact results by value, filled on first use (pitch, sine):
// relaxed atomic loads and stores, since two threads that fill a slot write the same value.
template <typename T>
inline T loadSlot(const T& slot) { return __atomic_load_n(&slot, __ATOMIC_RELAXED); }
template <typename T>
inline void storeSlot(T& slot, T value) { __atomic_store_n(&slot, value, __ATOMIC_RELAXED); }

// The value of `compute(index)` for an index in [FIRST, FIRST + N), computed once on first use and
// kept in `table`, a plain zeroed array (it takes no room in the program file); any other index is
// computed each time. A slot holds the value plus BIAS, chosen so that every kept value is above 0:
// 0 marks a slot not yet filled. Every table of exact results by value goes through this.
template <typename T, int64_t FIRST, T BIAS, size_t N, typename Compute>
inline T keptValue(T (&table)[N], int64_t index, Compute compute)
{
    if (index < FIRST || index >= FIRST + int64_t(N))
        return compute(index);
    T& slot = table[index - FIRST];
    T stored = loadSlot(slot);
    if (stored == 0) {
        stored = T(compute(index) + BIAS);
        storeSlot(slot, stored);
    }
    return stored - BIAS;
}
