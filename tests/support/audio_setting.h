#pragma once
// Test-only: QUILLMERE_AUDIO set for a scope (the wave back end chosen from it again), and put back
// as it was, or unset, when the scope ends.
#include <cstdlib>
#include <string>

#include "platform/platform.h"

class AudioSetting {
public:
    explicit AudioSetting(const std::string& value)
    {
        const char* previous = std::getenv("QUILLMERE_AUDIO");
        had_ = previous != nullptr;
        saved_ = had_ ? previous : "";
        set(value);
    }
    ~AudioSetting()
    {
        if (had_)
            setenv("QUILLMERE_AUDIO", saved_.c_str(), 1);
        else
            unsetenv("QUILLMERE_AUDIO");
        platformSetWaveBackend(nullptr);
    }
    AudioSetting(const AudioSetting&) = delete;
    AudioSetting& operator=(const AudioSetting&) = delete;

    void set(const std::string& value)
    {
        setenv("QUILLMERE_AUDIO", value.c_str(), 1);
        platformSetWaveBackend(nullptr);
    }

private:
    bool had_ = false;
    std::string saved_;
};
