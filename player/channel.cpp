/*
 * Sets up a channel's state at song start and when a note strikes an instrument, and plays the FT2
 * key-off. resetChannels clears the whole table before the voice pool is reset for the song's
 * channel count. The two instrument resets differ only in whether the key-off, fade-out,
 * envelopes, instrument vibrato and tremor state are reset or carry on.
 */
#include "player/channel.h"

#include "player/envelope.h"
#include "player/play_state.h"
#include "player/position.h"
#include "player/voice_pool.h"

void resetChannels(PlayState* state, const Song* song)
{
    const int32_t count = sequencerChannelCount(song);
    for (int32_t n = 0; n < CHANNEL_TABLE_SIZE; n++) {
        Channel& channel = state->channels[n];
        channel = Channel{};
        // Channels past the song's count keep the zeroed fields of Channel{}, with no starting pan
        // or volume.
        if (n < count) {
            channel.pan = song->channelStarts[n].pan;
            channel.volume = song->channelStarts[n].volume;
        }
    }
    resetVoicePool(state, count);
}

void resetChannelInstrument(Channel* channel, const Sample* sample)
{
    channel->volume = sample->defaultVolume;
    if (sample->defaultPanOn)
        channel->pan = static_cast<int32_t>(sample->defaultPan);
    resetEnvelope(&channel->volEnv, 64);
    resetEnvelope(&channel->panEnv, 32);
    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->autoVibratoPos = 0;
    channel->autoVibratoSweepPos = 0;
    channel->autoVibratoAmplitude = 0;
    channel->autoVibratoSwept = 0;
    // Wave control nibbles of 4 and up keep the vibrato position across notes: 0x42 resets
    // vibrato, since 2 < 4, but keeps tremolo, since 0x40 is not below 64.
    if ((channel->waveControl & 0x0F) < 4)
        channel->vibratoPos = 0;
    // The same rule for the tremolo nibble: 0x00 to 0x30 reset it.
    if ((channel->waveControl & 0xF0) < 64)
        channel->tremoloPos = 0;
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PAN;
    channel->tremorCounter = 0;
    channel->tremorOn = 0;
}

void resetChannelInstrumentKeepingKeyOff(Channel* channel, const Sample* sample, bool keepKeyOff)
{
    if (!keepKeyOff) {
        resetChannelInstrument(channel, sample);
        return;
    }
    channel->volume = sample->defaultVolume;
    if (sample->defaultPanOn)
        channel->pan = static_cast<int32_t>(sample->defaultPan);
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PAN;
}

void keyOffFt2(Channel* channel, const Instrument* instrument, const Behaviour& behaviour)
{
    channel->keyOff = 1;
    // Without a volume envelope the volume itself drops: any later volume brings the note back.
    if (instrument == nullptr || !envelopeOn(instrument->volumeEnvelope, behaviour)) {
        channel->volume = 0;
        channel->updateFlags |= UPDATE_VOLUME;
    }
}
