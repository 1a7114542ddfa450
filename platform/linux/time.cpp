/*
 * Supplies sleeps, deadlines and the monotonic clock, with every wait divided by one speed factor
 * read from the environment. With a scale of 4, a 100 ms sleep or deadline takes 25 ms, while
 * linuxMonotonicNs itself is never scaled. All the scaled waits share linuxTimeScale, so they all
 * speed up alike.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/linux/linux_platform.h"

// Our choice: values that are not a positive finite number mean real time; the scale is capped
// so that a typo cannot turn every sleep into a busy loop.
static double readTimeScale()
{
    const char* text = std::getenv("QUILLMERE_TIME_SCALE");
    if (text == nullptr || *text == '\0')
        return 1.0;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(scale) || scale <= 0.0)
        return 1.0;
    return scale > 10000.0 ? 10000.0 : scale;
}

double linuxTimeScale()
{
    // The static local reads the environment once, on the first call, so every later caller gets
    // the same scale even if the variable changes.
    static const double scale = readTimeScale();
    return scale;
}

int64_t linuxMonotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void platformSleep(uint32_t milliseconds)
{
    // Example: 1500 ms at scale 1 gives 1.5e9 ns, which splits into tv_sec 1 and tv_nsec
    // 500000000.
    double ns = double(milliseconds) * 1e6 / linuxTimeScale();
    timespec wait;
    wait.tv_sec = time_t(ns / 1e9);
    wait.tv_nsec = long(ns - double(wait.tv_sec) * 1e9);
    // nanosleep writes the time still left back into wait, so a signal resumes the sleep without
    // restarting it.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void linuxSleepUntilNs(int64_t deadlineNs)
{
    timespec until;
    until.tv_sec = time_t(deadlineNs / 1000000000);
    until.tv_nsec = long(deadlineNs % 1000000000);
    // The absolute deadline lets a wait interrupted by a signal retry without stretching the
    // total. clock_nanosleep returns its error directly rather than through errno, and a deadline
    // already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t linuxDeadlineNs(uint32_t milliseconds)
{
    return linuxMonotonicNs() + int64_t(double(milliseconds) * 1e6 / linuxTimeScale());
}

int linuxScaledMilliseconds(uint32_t milliseconds)
{
    // Rounding up keeps a short wait from scaling to 0 ms: 1 ms at scale 4 gives 0.25, which
    // becomes 1.
    double scaled = std::ceil(double(milliseconds) / linuxTimeScale());
    return scaled > 2147483647.0 ? 2147483647 : int(scaled);
}
