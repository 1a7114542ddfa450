#include "player/envelope.h"
EnvelopeState volumeEnvelopeState(Channel*) { return {}; }
EnvelopeState panEnvelopeState(Channel*) { return {}; }
EnvelopeShape volumeEnvelopeShape(const Instrument*) { return {}; }
EnvelopeShape panEnvelopeShape(const Instrument*) { return {}; }
void stepEnvelope(Channel*, EnvelopeState, const EnvelopeShape&, uint8_t) {}
void runEnvelopeStage(Channel*, const Instrument*, bool) {}
void instrumentVibrato(Channel*, const Instrument*) {}
