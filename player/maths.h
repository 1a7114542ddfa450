#pragma once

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
