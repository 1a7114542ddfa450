#pragma once
#include <cstdint>

// How the engine plays the points where replayers differ. The "exact" set (every flag false) is the
// replayer the carried song was written for, bit for bit; the "FT2" set plays everyone else's XM as
// Fasttracker 2 does. Each flag names the behaviour cases (../shared/ft2-cases) that show it. The
// flags are read once per row or tick, or when a voice is handed its volumes, never per frame.
struct Behaviour {
    // A key-off without a volume envelope sets the channel volume to 0 (a later volume brings the
    // note back); it comes before the cell's instrument number, which does not take it back; Kxx
    // keys off on tick xx, and K00 ignores the cell's note. NoteOffVolume, NoteOffFadeNoEnv,
    // NoteOff2, keyoff+instr, key_off, RetrigFade.
    bool keyOffFt2;
    // ED0 is no delay; EDx replays the cell on tick x: a note-off keys off, volume and pan go back
    // to the sample's only beside an instrument number; a tone portamento beside it keeps its old
    // target and speed. delay1, delay3, DelayVolume, delaycut, NoteOff, PortaDelay.
    bool noteDelayFt2;
    // A row repeated by EEx runs its ticks 0..speed-1 once per repetition for the effects.
    // PatternDelay-NoteDelay, DelayCombination.
    bool rowRepeatTicks;
    // Rxy counts ticks across rows; an instrument number (not beside a key-off) resets the count, a
    // note alone does not; tick 0 counts unless the volume column sets a volume of 1..64; x and y
    // keep separate memories. retrig, RetrigTick0.
    bool multiRetrigFt2;
    // Tremor does nothing on tick 0, then counts each phase down from x+1 (on) or y+1 (off);
    // an instrument number resets it. Tremor, TremorInstr.
    bool tremorFt2;
    // Tremolo waveform 3 is a square; the ramp's direction follows the vibrato position.
    // TremoloVibrato, TremoloWaveforms.
    bool tremoloFt2Waveforms;
    // A volume-column tone portamento (Mx) makes the row a portamento row as 3xx does; beside a
    // 3xx the effect's parameter is not stored. TonePortamentoMemory.
    bool volumeColumnPortaIsPortaRow;
    // Square-root pan law at the voice hand-off (left = T[256 - pan], right = T[pan]). FT2PanLaw.
    bool ft2PanLaw;
    // Volume-column slides act on the ticks after the first only; pan slides stop at 0..255; D0
    // sets hard left. PanSlideZero.
    bool volumeColumnSlidesFt2;
    // EAx and EBx keep separate memories. FineVol-LinkMem.
    bool fineVolumeSlideSeparateMemory;
    // Lxx also moves the pan envelope when the volume envelope has its sustain on (SetEnvPos); a
    // position on a point meets that point, its sustain included (NoteOff2, L00).
    bool envelopePositionFt2;
    // A pan envelope that reached its sustain point before the key-off stays there. PanSustainRelease.
    bool panEnvelopeSustainHolds;
    // A note that lands outside 0..118 with the relative note is dropped. NoteLimit, lowest.
    bool noteRangeDrop;
    // An offset at or past the sample's end stops the voice. 3xx-no-old-samp.
    bool sampleOffsetPastEndStops;
    // Arpeggio notes stop at note 96 without finetune (linear period 1536), whatever the note's
    // finetune; the phase counts from the row's end. ArpeggioClamp.
    bool arpeggioFt2;
    // E90 retriggers once on the first tick. E90.
    bool retrigE90;
    // Tone portamento keeps the direction set when the target was taken. PortaResetDirection.
    bool tonePortaDirection;
    // A lone instrument number (no note) brings back the volume and pan of the sample that plays,
    // whichever instrument it names. NoteOffInstrChange.
    bool loneInstrumentPlayingSample;
    // A tick lasts the whole frames of 2.5 s / tempo rounded down (787 at tempo 140 and 44,100 Hz,
    // not 788): a rounded-up tick drifts a frame a tick behind, 30 ms in 30 s on 2force.xm and
    // heroes02.xm (tempos 140 and 149). No case tests it; openmpt123 and xmp both count so.
    bool tickFramesRoundDown;
    // A pattern loop's jump leaves its row as the break row: when the pattern then ends by itself,
    // the next pattern starts on that row (a later jump or break in the pattern takes it instead).
    // PatLoop-Various.
    bool loopRowCarriesOver;
    // A row past the pattern's end (a carried loop row or a break beyond a shorter pattern) plays as
    // an empty row, then the song goes on with the next order; otherwise such a row is row 0.
    // PatLoop-Overflow.
    bool rowPastEndPlaysEmpty;
    // Periods are FT2's signed 16-bit register: a slide up (1xx, E1x, X1x) stops at 1..31999; a
    // slide down (2xx, E2x, X2x) stops at 31999 only where it reads 32000..32767, and past that
    // reads negative and wraps at 65536. A linear song's frequency is FT2's table read upside
    // down: X = (9216 - period) & 0xFFFF, 8363 * 256 * 2^(X mod 768 / 768) Hz shifted right by
    // (14 - X / 768) mod 32, no 100 Hz floor. Periods -2303..9216 give the ordinary frequency;
    // past 9216 the count wraps, so a slide down falls to near silence, jumps to 2..4 MHz above
    // period 14080 and falls again every 24576. FreqWraparound.
    bool periodWrapFt2;
    // A jump (Bxx) or break (Dxx) past the last order goes on at the song's restart position, as
    // the end of the last pattern does; the exact set goes to order 0. No case shows it; openmpt123
    // plays so, and it decides where songs with a restart position end (docs/compatibility.md).
    bool jumpPastEndRestarts;
    // The volume column's vibrato: Ax and Bx with x = 0 keep the last speed and depth, Bx sets the
    // depth on the row's first tick only (beside 4xy/6xy the effect's nonzero depth wins on every
    // tick, and the position moves twice a tick). The first tick of a row with a vibrato plays the
    // last vibrato tick's offset; it goes back to the note after a row of 4xy/6xy, or on a struck
    // note. VibratoDouble, VibratoCombinations.
    bool vibratoFt2;
    // The instrument's vibrato moves its position before it reads the wave. Its sweep adds
    // depth * 256 / sweep to the amplitude each tick, the note's first included, and stops once the
    // amplitude's whole part passes the depth (then the full depth). After a key-off a sweep still
    // running grows no more, and the vibrato plays at one sweep step. AutoVibratoSweepKeyOff.
    bool autoVibratoFt2;
    // A tremolo's offset never enters the channel's volume: the row after a tremolo goes back to
    // the volume before it (a slide starts there), and the first tick of a tremolo row keeps the
    // last tick's tremolo volume unless the cell strikes a note, names an instrument or sets the
    // volume. TremoloVibrato.
    bool tremoloVolumeFt2;
    // An envelope of one point is an envelope: it holds that point's value, and a key-off starts
    // the fade-out instead of cutting (the exact set plays it as no envelope). No case shows it;
    // ceferino-menu.xm's drums ring through their key-offs so.
    bool onePointEnvelopes;
    // A note's pitch lives on its finetune's semitone grid: an arpeggio adds its steps to the period
    // rounded to the nearest semitone of that grid (a period half-way goes to the lower note), and
    // with glissando (E31) a tone portamento plays that rounded period while it slides on smoothly
    // underneath. Linear and Amiga songs alike. ArpSlide, Glissando.
    bool semitoneGridFt2;
    // Finetune belongs to the channel: each struck note takes its sample's; E5x sets the note
    // beside it only, to (x - 8) * 16, and beside no note does nothing; a tone portamento aims
    // with the channel's. finetune.
    bool finetuneFt2;
    // Finetune counts in 16ths of a semitone (its lower three bits dropped). Finetune-Precision.
    // Only for songs Fasttracker 2 wrote (behaviourForSong): other trackers' files were tuned
    // hearing the finetune to the 128th (the cases' own recordings, written by OpenMPT, play at
    // their recorded rate only so: keyoff+instr, RetrigTick0).
    bool finetuneSixteenths;
    // An Amiga-table song's voice steps by 8363 * 1712 / period exactly, not by a frequency cut to
    // whole hertz (up to 120 ppm off: two channels on one line would beat). No case; openmpt123.
    bool amigaFrequencyExact;
};

struct Song;
// `behaviour` as it plays `song`: the flags that depend on who wrote the file (finetuneSixteenths)
// are decided here, once, when a play starts.
Behaviour behaviourForSong(Behaviour behaviour, const Song* song);

// The sets, by the public numbers (QUILLMERE_COMPAT_EXACT 0, QUILLMERE_COMPAT_FT2 1); they run
// 0..BEHAVIOUR_SET_COUNT-1.
enum BehaviourSet : int32_t { BEHAVIOUR_EXACT = 0, BEHAVIOUR_FT2 = 1 };
constexpr int32_t BEHAVIOUR_SET_COUNT = 2;

Behaviour behaviourExact();
Behaviour behaviourFt2();
// The set numbered `set` into `out`; false, with `out` untouched, for a number no set has.
bool behaviourForSet(int32_t set, Behaviour* out);
// The set numbered `set`, for callers that have checked the number already: any number no set has
// is the exact set.
Behaviour behaviourFor(int32_t set);
