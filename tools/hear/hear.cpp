// xmhear: what a listener hears in a WAV file, window by window: the level, the pitch and how
// periodic the sound is. The behaviour cases' judge compares two renders with it.
//
//   xmhear [--channel left|right|mix] [--window FRAMES] [--hop FRAMES] [--start FRAME]
//          [--end FRAME] FILE.wav
//
// Prints one line per whole window: start_frame level_db pitch_hz clarity
//   level_db  RMS of the window's values relative to full scale (32768), -200 for digital silence
//   pitch_hz  the fundamental, 0 when the window has no clear pitch
//   clarity   0..1: the normalised autocorrelation at the chosen period (1: exactly periodic)
//
// Pitch: the normalised square difference function (2 r(t) / (energy of both overlaps)) from an
// FFT autocorrelation. The period is the first peak that comes within 0.9 of the highest (a
// lower octave's peak is as high, a higher octave's is lower: both guarded). It is then refined
// on ever larger multiples of itself up to the largest that still leaves a period of overlap, by
// a parabola through the three lags about each peak: the parabola's error, a fraction of a
// frame, is divided by the multiple.
//
// Standard library only: the tool depends on nothing of the engine.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kSilenceDb = -200.0;
constexpr double kClearPitch = 0.75;   // below this clarity a window has no pitch
constexpr double kPeakShare = 0.9;     // the first peak this close to the highest is the period

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> frames;   // interleaved
};

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

bool read_wav(const char* path, Wav& wav, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) { error = "cannot open"; return false; }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool have_format = false;
    size_t pos = 12;
    while (pos + 8 <= data.size()) {
        const unsigned char* chunk = data.data() + pos;
        size_t size = le32(chunk + 4);
        size_t body = pos + 8;
        size_t avail = data.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) { error = "short format chunk"; return false; }
            uint16_t format = le16(chunk + 8);
            wav.channels = le16(chunk + 10);
            wav.rate = int(le32(chunk + 12));
            uint16_t bits = le16(chunk + 22);
            // 0xFFFE (extensible) carries plain PCM here too when the bits say 16.
            if ((format != 1 && format != 0xFFFE) || bits != 16) { error = "not 16-bit PCM"; return false; }
            if (wav.channels < 1 || wav.channels > 2) { error = "not mono or stereo"; return false; }
            if (wav.rate <= 0) { error = "bad sample rate"; return false; }
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) { error = "data before format"; return false; }
            // A streamed file may say more than it holds: take what is there.
            size_t bytes = size < avail ? size : avail;
            size_t count = bytes / 2 / size_t(wav.channels) * size_t(wav.channels);
            wav.frames.resize(count);
            for (size_t i = 0; i < count; ++i) wav.frames[i] = int16_t(le16(data.data() + body + 2 * i));
            return true;
        }
        pos = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

// In-place iterative radix-2 FFT; n is a power of two. inverse: the unscaled inverse.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const double pi = std::acos(-1.0);
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = 2 * pi / double(len) * (inverse ? 1 : -1);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                // Recomputing every 64 steps keeps the twiddle's drift far below the precision asked.
                w = (k % 64 == 63) ? std::polar(1.0, angle * double(k + 1)) : w * step;
            }
        }
    }
}

struct Heard {
    double level_db;
    double pitch_hz;
    double clarity;
};

// Reused between windows: no allocation per window once sized.
struct Scratch {
    std::vector<std::complex<double>> spectrum;
    std::vector<double> power;             // |X(k)|^2 for k = 0 .. size/2
    std::vector<double> x, nsdf, energy;   // energy[i]: sum of x^2 over [0, i)
    std::vector<size_t> peaks;
};

// The normalised square difference at lag t: 2 r(t) over the energy of both overlaps, the
// overlaps' energy taken linearly between whole lags.
double overlap_energy(const Scratch& s, size_t n, double t) {
    auto prefix = [&](double at) {
        if (at <= 0) return 0.0;
        if (at >= double(n)) return s.energy[n];
        size_t i = size_t(at);
        double frac = at - double(i);
        return s.energy[i] + (i < n ? (s.energy[i + 1] - s.energy[i]) * frac : 0.0);
    };
    return prefix(double(n) - t) + (s.energy[n] - prefix(t));
}

double nsdf_whole(const Scratch& s, size_t n, size_t t) {
    double overlap = overlap_energy(s, n, double(t));
    return overlap > 0 ? 2.0 * s.spectrum[t].real() / double(s.spectrum.size()) / overlap : 0.0;
}

// The same at any lag: the autocorrelation between whole lags is the band-limited one, summed
// from the power spectrum (the window's values as the samples of a band-limited signal). A
// sharp peak (a saw's, a square's) is then found where it is, not where a parabola puts it.
double nsdf_between(const Scratch& s, size_t n, double t) {
    const size_t size = s.spectrum.size();
    const double pi = std::acos(-1.0);
    const std::complex<double> step = std::polar(1.0, 2 * pi * t / double(size));
    std::complex<double> turn(1.0, 0.0);
    double sum = s.power[0];
    for (size_t k = 1; k < size / 2; ++k) {
        turn *= step;
        if (k % 256 == 0) turn = std::polar(1.0, 2 * pi * t * double(k) / double(size));
        sum += 2 * s.power[k] * turn.real();
    }
    sum += s.power[size / 2] * std::cos(pi * t);
    double overlap = overlap_energy(s, n, t);
    return overlap > 0 ? 2.0 * sum / double(size) / overlap : 0.0;
}

// The highest point of the band-limited curve within half a lag of whole lag t: its lag and
// height. Eighths of a lag first (the curve between them has one peak), then a golden section.
std::pair<double, double> peak_near(const Scratch& s, size_t n, double t) {
    double best = t, height = nsdf_between(s, n, t);
    for (int i = -4; i <= 4; ++i) {
        double at = t + i / 8.0;
        double v = i ? nsdf_between(s, n, at) : height;
        if (at > 0 && at < double(n) && v > height) { best = at; height = v; }
    }
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double lo = best - 0.125, hi = best + 0.125;
    double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    double fa = nsdf_between(s, n, a), fb = nsdf_between(s, n, b);
    while (hi - lo > 1e-6) {
        if (fa > fb) { hi = b; b = a; fb = fa; a = hi - ratio * (hi - lo); fa = nsdf_between(s, n, a); }
        else { lo = a; a = b; fa = fb; b = lo + ratio * (hi - lo); fb = nsdf_between(s, n, b); }
    }
    double at = 0.5 * (lo + hi), v = nsdf_between(s, n, at);
    return v > height ? std::make_pair(at, v) : std::make_pair(best, height);
}

Heard hear(const double* values, size_t n, int rate, Scratch& s) {
    Heard out{kSilenceDb, 0.0, 0.0};
    double sum = 0, squares = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += values[i];
        squares += values[i] * values[i];
    }
    if (squares == 0) return out;
    out.level_db = 20.0 * std::log10(std::sqrt(squares / double(n)) / 32768.0);

    // Pitch on the values about their mean (a DC offset is no note).
    const double mean = sum / double(n);
    s.x.resize(n);
    s.energy.assign(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) {
        s.x[i] = values[i] - mean;
        s.energy[i + 1] = s.energy[i] + s.x[i] * s.x[i];
    }
    if (s.energy[n] <= 1e-9 * double(n)) return out;
    size_t size = 1;
    while (size < 2 * n) size <<= 1;
    s.spectrum.assign(size, std::complex<double>(0, 0));
    for (size_t i = 0; i < n; ++i) s.spectrum[i] = s.x[i];
    fft(s.spectrum, false);
    s.power.resize(size / 2 + 1);
    for (size_t k = 0; k <= size / 2; ++k) s.power[k] = std::norm(s.spectrum[k]);
    for (auto& v : s.spectrum) v = std::norm(v);
    fft(s.spectrum, true);   // spectrum[t].real() / size: the autocorrelation at whole lag t

    // Lags up to half the window (two periods at the least); precision needs three.
    const size_t top = n / 2;
    if (top < 4) return out;
    s.nsdf.assign(top + 2, 0.0);
    for (size_t t = 0; t <= top + 1 && t < n; ++t) s.nsdf[t] = nsdf_whole(s, n, t);

    // Key maxima: the highest lag between each rise above zero and the next fall below it,
    // starting after the first fall below zero (lag 0's own peak).
    size_t t = 1;
    while (t <= top && s.nsdf[t] > 0) ++t;
    std::vector<size_t>& peaks = s.peaks;
    peaks.clear();
    while (t <= top) {
        while (t <= top && s.nsdf[t] <= 0) ++t;
        if (t > top) break;
        size_t best = t;
        while (t <= top && s.nsdf[t] > 0) {
            if (s.nsdf[t] > s.nsdf[best]) best = t;
            ++t;
        }
        // A peak still rising at the end of the lags is not a peak yet.
        if (t > top && best + 1 > top) break;
        peaks.push_back(best);
    }
    if (peaks.empty()) return out;
    // Heights between whole lags: a short period that falls between two lags reads low on
    // either, and would lose to its own double.
    double highest = 0;
    for (size_t p : peaks) highest = std::max(highest, s.nsdf[p]);
    double period = 0;
    for (size_t p : peaks) {
        if (s.nsdf[p] < 0.5 * kPeakShare * highest) continue;
        auto [at, height] = peak_near(s, n, double(p));
        highest = std::max(highest, height);
        if (height >= kPeakShare * highest) {
            period = at;
            out.clarity = std::max(0.0, std::min(1.0, height));
            break;
        }
    }
    if (out.clarity < kClearPitch || period <= 0) return out;

    // Refine on growing multiples: each step's error, divided by its multiple, keeps the next
    // multiple's search (a third of a period either side) on the right peak.
    const size_t largest = size_t(double(n) / period) - 1;   // leaves a period of overlap
    size_t multiple = 1;
    while (multiple < largest) {
        size_t next = std::min(largest, multiple * 4);
        double centre = period * double(next);
        double reach = period / 3;
        size_t lo = size_t(std::max(1.0, std::floor(centre - reach)));
        size_t hi = size_t(std::ceil(centre + reach));
        if (hi + 1 >= n) break;
        size_t best = lo;
        for (size_t k = lo; k <= hi; ++k)
            if (nsdf_whole(s, n, k) > nsdf_whole(s, n, best)) best = k;
        period = peak_near(s, n, double(best)).first / double(next);
        multiple = next;
    }
    out.pitch_hz = double(rate) / period;
    return out;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: xmhear [--channel left|right|mix] [--window FRAMES] [--hop FRAMES]\n"
                 "              [--start FRAME] [--end FRAME] FILE.wav\n"
                 "prints per window: start_frame level_db pitch_hz clarity\n");
    std::exit(2);
}

long number(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0) usage();
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string channel = "left";
    long window = 2048, hop = 0, start = 0, end = -1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 < argc && arg == "--channel") channel = argv[++i];
        else if (i + 1 < argc && arg == "--window") window = number(argv[++i]);
        else if (i + 1 < argc && arg == "--hop") hop = number(argv[++i]);
        else if (i + 1 < argc && arg == "--start") start = number(argv[++i]);
        else if (i + 1 < argc && arg == "--end") end = number(argv[++i]);
        else if (!path && arg.size() && arg[0] != '-') path = argv[i];
        else usage();
    }
    if (!path || window < 8 || (channel != "left" && channel != "right" && channel != "mix")) usage();
    if (hop == 0) hop = window;

    Wav wav;
    std::string error;
    if (!read_wav(path, wav, error)) {
        std::fprintf(stderr, "xmhear: %s: %s\n", path, error.c_str());
        return 1;
    }
    const long frames = long(wav.frames.size()) / wav.channels;
    if (end < 0 || end > frames) end = frames;

    // One channel's values (mix: the mean of both; a mono file's only channel for any choice).
    std::vector<double> values(size_t(std::max(0L, end - start)));
    for (long f = start; f < end; ++f) {
        const int16_t* frame = &wav.frames[size_t(f) * size_t(wav.channels)];
        double v = frame[0];
        if (wav.channels == 2) {
            if (channel == "right") v = frame[1];
            else if (channel == "mix") v = 0.5 * (double(frame[0]) + double(frame[1]));
        }
        values[size_t(f - start)] = v;
    }
    Scratch scratch;
    for (long at = start; at + window <= end; at += hop) {
        Heard h = hear(&values[size_t(at - start)], size_t(window), wav.rate, scratch);
        std::printf("%ld %.3f %.5f %.4f\n", at, h.level_db, h.pitch_hz, h.clarity);
    }
    return 0;
}
