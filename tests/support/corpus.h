#pragma once
// Test-only: the builder's modules that more than one place renders or fuzzes, by name.
#include <string>
#include <vector>

#include "support/xm_builder.h"

struct NamedModule {
    std::string file;     // e.g. "linear.xm"
    XmModule module;
};

// Three modules that between them reach the floating-point paths that could differ between
// systems: both period scales, every vibrato and tremolo waveform, instrument vibrato, envelopes,
// fadeout, ping-pong loops, ramps and clipping. The Windows build must render them to our bits.
std::vector<NamedModule> renderCorpus();

// Seeds for the fuzzers: small, rich, wide, effect-heavy and busy modules, and loops at the edges.
std::vector<NamedModule> fuzzSeedModules();

// For the web package's checks: a module of two short subsongs on four busy channels.
std::vector<NamedModule> webModules();
