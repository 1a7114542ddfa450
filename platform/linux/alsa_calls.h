#pragma once
#include <alsa/asoundlib.h>

#include <cstdint>

#include "platform/platform.h"

// The ALSA calls the ALSA back end makes, as a table, so that tests can stand a device of their
// own in for the system's (one that runs dry, suspends or goes away on cue). Linux layer and tests only.
struct AlsaCalls {
    int (*open)(snd_pcm_t** pcm, int32_t sampleRate);   // opens the default device and sets it up
    snd_pcm_sframes_t (*avail)(snd_pcm_t* pcm);
    snd_pcm_sframes_t (*writei)(snd_pcm_t* pcm, const void* frames, snd_pcm_uframes_t count);
    int (*delay)(snd_pcm_t* pcm, snd_pcm_sframes_t* frames);
    int (*wait)(snd_pcm_t* pcm, int milliseconds);
    int (*recover)(snd_pcm_t* pcm, int error, int silent);
    int (*drop)(snd_pcm_t* pcm);
    int (*prepare)(snd_pcm_t* pcm);
    int (*close)(snd_pcm_t* pcm);
    int (*pause)(snd_pcm_t* pcm, int enable);
};

// The system's ALSA.
const AlsaCalls* linuxAlsaSystemCalls();
// Tests only: the calls the next open of the ALSA back end uses; null restores the system's.
void linuxAlsaSetCalls(const AlsaCalls* calls);

// The device the back end names in its messages.
constexpr const char* LINUX_ALSA_DEVICE = "default";
// How long errors may follow one another, with no frame taken in between, before the device
// counts as gone: a device that keeps failing after every recovery is not coming back.
constexpr int64_t LINUX_ALSA_GIVE_UP_NS = 1000000000;

PlatformWaveStatus linuxAlsaStatus(void* context);
