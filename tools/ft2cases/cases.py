"""The Fasttracker 2 behaviour cases and how each is judged (read from the folder's WIKI.txt and
the cases' own texts: song, instrument and sample names).

Kinds:
  equal      the tested output on the left, the recording of FT2's on the right: they must
             sound alike (level, pitch and timing, tick by tick over each tick's middle,
             one gain from the first note: judge.compare)
  silent     two parts that cancel when played right: the mix must stay quiet but for pops
  steady     two parts that must not drift apart in phase: the mix's level must stay steady
  reference  the module carries FT2's left and right output as samples that it does not play
             (or plays on channels left out here): the rest must sound like them
  right      every note must sound panned hard right
  channels   two groups of channels must sound alike, each rendered alone
  sounds     instruments that must be heard and instruments that must never be
  order      the order in which instruments (spoken words) must start: `start`, then nothing
             but `repeat` over and over (judged on the first words: the start, whatever comes before
             the repeated part begins, and then the repeated part at least twice)
The self-test (scoreboard.py --self-test) applies to equal, channels and reference: a tested side
detuned, a tick late or 2 dB quieter must be judged different. It cannot apply to silent, steady,
right, sounds and order: they hold one render to a fixed mark (quiet, a steady level, hard right,
heard or not, an order of words) that such a variant meets as well as the right render.
Fields: what (one line of our own on what it tests), extra (a variant kept beside the cases, not
one of the wiki's 67), seconds (render at most this long: for songs that loop for ever), level_db (for a reference
case, how far apart levels may be: the pan law is a matter of 1.5 to 3 dB)."""

CASES = {
    "3xxins.xm": dict(kind="equal", what="an instrument number beside a tone portamento resets the envelope of the playing instrument"),
    "3xx-no-old-samp.xm": dict(kind="equal", what="an offset past the sample end stops the voice; a later tone portamento does not pick the note up"),
    "3xx-no-old-samp-noft.xm": dict(kind="equal", extra=True, what="as 3xx-no-old-samp, another variant"),
    "ArpeggioClamp.xm": dict(kind="equal", what="arpeggio notes are clamped at note 96 with finetune 0, unlike the base note"),
    "ArpeggioClamp_old.xm": dict(kind="equal", extra=True, what="older version of ArpeggioClamp"),
    "ArpSlide.xm": dict(kind="equal", what="arpeggio adds its steps to the slid period rounded to the nearest semitone"),
    "ArpSlide_old.xm": dict(kind="equal", extra=True, what="older version of ArpSlide"),
    "AutoVibratoSweepKeyOff.xm": dict(kind="equal", what="auto-vibrato sweep stops at key-off; a depth not yet reached drops to depth/sweep"),
    "BidiPrecision.xm": dict(kind="steady", what="a ping-pong loop is exactly twice as long as the forward loop of the same sound"),
    "delay1.xm": dict(kind="equal", what="rogue note delays with and without instrument numbers (a drum beat)"),
    "delay2.xm": dict(kind="channels", a=[0], b=[1], what="a note delay without a note retriggers the last note, and takes an instrument number beside it"),
    "delay3.xm": dict(kind="equal", what="ED0 is ignored: only EDx with x > 0 retriggers"),
    "DelayCombination.xm": dict(kind="silent", what="a note delay of speed or more (pattern delay not counted) never triggers its note"),
    "delaycut.xm": dict(kind="equal", what="note delay combined with note-offs"),
    "DelayVolume.xm": dict(kind="silent", what="a delayed note without instrument keeps the channel's volume and panning"),
    "E90.xm": dict(kind="silent", what="E90 retriggers once on the first tick and has no memory"),
    "envretrig.xm": dict(kind="equal", what="a note delay retriggers the envelopes"),
    "finetune.xm": dict(kind="equal", what="E5x sets finetune (E50 lowest, E5F highest), only beside a real note"),
    "Finetune-Precision.xm": dict(kind="equal", what="the lowest three bits of sample finetune are ignored"),
    "FineVol-LinkMem.xm": dict(kind="silent", what="EAx and EBx keep separate memories"),
    "FreqWraparound.xm": dict(kind="equal", what="period limits when sliding up, 16-bit wraparound sliding down, and the frequency table's shift going negative"),
    "FT2PanLaw.xm": dict(kind="reference", mute=[], left=2, right=3, level_db=1.0, what="square-root pan law; volume-column panning is x16 (PF = 8F0)"),
    "Glissando.xm": dict(kind="equal", what="glissando rounds tone portamento to semitones; plain slides are not rounded"),
    "GlobalVolume.xm": dict(kind="equal", what="global volume takes effect on channels left of the Gxx only from the next tick"),
    "key_off.xm": dict(kind="equal", what="K00: a note beside it is ignored; with volume or instrument and no envelope it fades instead of cutting"),
    "keyoff+instr.xm": dict(kind="equal", what="any note, even beside a note-off, brings back the sample's volume and panning"),
    "lowest.xm": dict(kind="equal", what="a note below the lowest (pattern note + relative note) plays very slowly"),
    "NoteLimit.xm": dict(kind="equal", what="a note out of range after transposition is dropped; its instrument number is kept"),
    "NoteLimit2.xm": dict(kind="equal", what="the range check uses the new instrument's relative note"),
    "NoteOff.xm": dict(kind="equal", what="a note-off mutes without stopping the sample"),
    "NoteOff2.xm": dict(kind="equal", what="note-offs combined with other things"),
    "NoteOffFade.xm": dict(kind="silent", extra=True, what="note-off fade-out, a variant kept beside the cases"),
    "NoteOffFadeNoEnv.xm": dict(kind="equal", what="without a volume envelope a note-off sets volume 0, and starts the fade unless delayed"),
    "NoteOffInstrChange.xm": dict(kind="equal", what="a lone instrument number after a note-off takes back the note-off"),
    "NoteOffVolume.xm": dict(kind="equal", what="without a volume envelope a note-off cuts, unless a volume command is beside it"),
    "Off-Porta.xm": dict(kind="equal", what="a tone portamento without instrument keeps the key-off and fade-out"),
    "OffsetRange.xm": dict(kind="sounds", must=[1], never=[2, 3], what="an offset at or past the sample end plays nothing"),
    "PanMemory.xm": dict(kind="right", what="volume-column panning stays with the channel across notes and instrument numbers"),
    "PanMemory2.xm": dict(kind="silent", what="volume-column panning against sample panning, more thoroughly"),
    "PanSlideMem.xm": dict(kind="silent", what="volume-column pan slides have no memory and leave Pxy's alone"),
    "PanSlideZero.xm": dict(kind="reference", mute=[1, 2], left=2, right=3, what="volume-column pan slide left 0 sets hard left after the first tick; right 0 does nothing"),
    "PanSustainRelease.xm": dict(kind="silent", what="a panning envelope held at its sustain point is never released, unless key-off comes on that tick"),
    "PatLoop-Infinite.xm": dict(kind="equal", seconds=12, what="an infinite pattern loop"),
    "PatLoop-Jumps.xm": dict(kind="equal", what="pattern loops with position jumps"),
    "PatLoop-Nested.xm": dict(kind="equal", what="pattern loops on several channels at once"),
    "PatLoop-Overflow.xm": dict(kind="sounds", must=[1], never=[2], seconds=6, what="a loop whose restart row the next pattern lacks: says success, not fail"),
    "PatLoop-Various.xm": dict(kind="sounds", must=[2, 3], never=[1], seconds=20, what="pattern loops with breaks and jumps: says success, never fail"),
    "PatLoop-Weird.xm": dict(kind="order", start=[1, 4, 2], repeat=[3, 4, 2], seconds=12, what="pattern loops crossed by breaks within one pattern: says 1 4 2, then 3 4 2 for ever"),
    "PatternDelay-NoteDelay.xm": dict(kind="equal", what="a note delay beside a pattern delay retriggers on every repetition"),
    "PatternDelays.xm": dict(kind="equal", what="the rightmost EEx wins, EE0 too; X6x is not an FT2 effect"),
    "PatternDelaysRetrig.xm": dict(kind="equal", what="only the very first tick of a delayed row is a first tick"),
    "Pickup.xm": dict(kind="equal", what="a note-off and a lone instrument number: the sound never stops between notes"),
    "Porta-LinkMem_old.xm": dict(kind="equal", extra=True, what="portamento memories not shared, an older case"),
    "Porta-Pickup.xm": dict(kind="equal", what="an instrument number does not reset the tone portamento target"),
    "PortaDelay.xm": dict(kind="equal", what="a portamento beside a note delay runs with its old parameter and keeps its old target"),
    "porta-delay.xm": dict(kind="equal", what="tone portamento beside a note delay, the first case"),
    "PortaJustStoppedNote.xm": dict(kind="equal", what="a tone portamento does not pick up a note that stopped on the tick before"),
    "PortaResetDirection.xm": dict(kind="silent", what="tone portamento remembers its direction, which flips on reaching the target from below"),
    "retrig.xm": dict(kind="equal", what="Rxy: first tick skipped beside a volume command, count reset by a note or instrument"),
    "RetrigFade.xm": dict(kind="equal", what="note-off with instrument keeps fading through a retrigger"),
    "RetrigTick0.xm": dict(kind="equal", what="retrigger on the first tick with every combination of note, instrument and note-off"),
    "SampleChange.xm": dict(kind="equal", what="an instrument number alone switches the sample but keeps the old instrument's settings"),
    "SetEnvPos.xm": dict(kind="silent", what="Lxx sets the panning envelope position only if the volume envelope has sustain on"),
    "TonePortamentoMemory.xm": dict(kind="equal", what="volume-column tone portamento shares memory with 3xx; Mx with 3xx doubles Mx"),
    "TremoloVibrato.xm": dict(kind="equal", what="tremolo's ramp-down waveform follows the vibrato position's sign"),
    "TremoloWaveforms.xm": dict(kind="equal", what="tremolo waveforms"),
    "Tremor.xm": dict(kind="equal", what="tremor counts down from the second tick and switches phase at zero; T00 recalls memory; lengths +1"),
    "TremorInstr.xm": dict(kind="equal", what="an instrument number resets tremor"),
    "TremorRecover.xm": dict(kind="equal", what="a volume command restores a tremor-muted note; an instrument number resets tremor"),
    "VibratoCombinations.xm": dict(kind="equal", what="volume-column vibrato keeps the vibrato offset; effect-column vibrato resets it"),
    "VibratoDouble.xm": dict(kind="equal", what="vibrato in both columns advances twice per tick; the effect column's nonzero parameters win"),
    "VibratoWaveforms.xm": dict(kind="equal", what="vibrato waveforms; the ramp-down table is upside down"),
}
