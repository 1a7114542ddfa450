#pragma once

// The two shared math helpers: every sine and power of the sequencer goes through them,
// so that both systems compute the same bits.
double sineHelper(double radians);
double powHelper(double base, double exponent);   // 2^(exponent * log2(base)), rounded to double
