/*
 * Computes each voice's glide as a curve segment in semitones and folds it into the key offset of
 * the voice's trigger event. The methods that start a glide choose its two ends and pass them to
 * startGlide(), which loads the segment in the voice's own state; renderControl() then advances it
 * slice by slice. The source itself keeps lastNote and lastValue, written by the last voice of a
 * stack, so that a later glide can begin where the previous one stood.
 */
#include "engine/synth/voicesources/Portamento.h"

#include "engine/synth/VoiceContext.h"
#include "engine/synth/voicesources/NoteKeyOffset.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

PortamentoState::PortamentoState(Element* owner, float glideTime, float glideCurve) noexcept
    : ControlSignalSourceState(owner), time(glideTime), curve(glideCurve)
{
    // Matches the 32-frame slots that renderControl() counts in.
    segment.interval = 32;
}

// Written out because atomics can't be copied; each is loaded and the new one is built from the
// plain value.
PortamentoState::PortamentoState(const PortamentoState& other) noexcept
    : ControlSignalSourceState(other), segment(other.segment), time(other.time.load(std::memory_order_relaxed)),
      curve(other.curve.load(std::memory_order_relaxed)), noteOffset(other.noteOffset)
{
}

ElementState* PortamentoState::clone(ScratchArena& arena) const
{
    return new (arena) PortamentoState(*this);
}

// The exact type is required: restartFrom() copies just the fields of this class, so a subclass
// with more state would be restored incompletely.
bool PortamentoState::restartable() const
{
    return typeid(*this) == typeid(PortamentoState);
}

bool PortamentoState::restartFrom(const ElementState& prototype)
{
    // Unchecked cast: the prototype has to be a PortamentoState.
    const auto& from = static_cast<const PortamentoState&>(prototype);
    restartValuesFrom(from);
    segment = from.segment;
    time.store(from.time.load(std::memory_order_relaxed), std::memory_order_relaxed);
    curve.store(from.curve.load(std::memory_order_relaxed), std::memory_order_relaxed);
    noteOffset = from.noteOffset;
    return true;
}

Portamento::Portamento(const String& name, float time, float curve)
    : ControlSignalSource(String("Portamento"), name, Bipolar)
{
    // Both states must be PortamentoState, since getPrototype() and getCurrent() cast to it
    // without a check.
    setSourceStates(new PortamentoState(this, time, curve), new PortamentoState(this, time, curve));
}

Portamento::~Portamento() = default;

// Returns the voice's own state, or null when there is no voice or the context resolves to the
// shared state. The callers then start no glide, so the shared state's segment is left alone.
PortamentoState* Portamento::voiceState(RenderContext& context)
{
    if (context.getVoiceContext() == nullptr)
        return nullptr;
    auto& state = static_cast<PortamentoState&>(stateIn(context));
    if (&state == getSharedState())
        return nullptr;
    // The glide takes the time and curve the source has now.
    const PortamentoState& current = getCurrent();
    state.time.store(current.time.load(std::memory_order_relaxed), std::memory_order_relaxed);
    state.curve.store(current.curve.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return &state;
}

// Ends are in semitones relative to the voice's key. In ProportionalTime the distance multiplies
// the time: 12 semitones at 0.03 s and 48000 Hz take 17280 samples, against 1440 in ConstantTime.
void Portamento::startGlide(PortamentoState& state, double from, double to)
{
    // In single precision, as the time is given: 0.03 s at 48000 Hz is 1440 samples, not 1439.
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0f;
    const float time = state.time.load(std::memory_order_relaxed);
    float samples = getMode() == ProportionalTime ? static_cast<float>(std::fabs(to - from)) * time * rate : time * rate;
    // The upper bound is the largest float below 2^32, so the conversion to 32 bits can't
    // overflow; a negative time becomes 0.
    samples = std::clamp(samples, 0.0f, 4294967040.0f);
    CurveSegment& s = state.segment;
    s = CurveSegment();
    s.length = static_cast<std::uint32_t>(samples);
    // A glide of no length starts on its target, so the old pitch isn't heard first.
    s.start = s.length == 0 ? to : from;
    s.current = s.start;
    s.end = to;
    s.remaining = s.length;
    s.interval = 32;
    s.active = 1;
    // Curve 0 gives skew 0.5, curve 1 gives 0 and curve -1 gives 1. Equal ends have no shape to
    // bend and take 0.5.
    s.skew = from == to ? 0.5 : (1.0 - static_cast<double>(state.curve.load(std::memory_order_relaxed))) * 0.5;
    s.prepare();
}

void Portamento::noteLastNote(const VoiceContext& voice) noexcept
{
    // One write per stack: with four voices, index 3 does it.
    if (voice.getVoiceIndex() + 1 == voice.getStackSize())
        lastNote = voice.getTriggerEvent().data1;
}

void Portamento::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    PortamentoState* state = voiceState(context);
    if (state == nullptr)
        return;
    const EngineEvent& own = context.getVoiceContext()->getTriggerEvent();
    // The note's offset is read here, before renderControl() overwrites it with offset plus glide.
    state->noteOffset = noteKeyOffset(own);
    // With the voice on key 60 and a trigger on key 64 the glide runs from 0 to 4; when both are
    // the same key it stays at 0.
    startGlide(*state, 0.0, static_cast<double>(trigger.data1 - own.data1));
}

void Portamento::glideFromNote(RenderContext& context, const EngineEvent& event)
{
    PortamentoState* state = voiceState(context);
    if (state == nullptr)
        return;
    const EngineEvent& own = context.getVoiceContext()->getTriggerEvent();
    state->noteOffset = noteKeyOffset(own);
    // An event on key 60 and a voice on key 64 give a glide from -4 to 0.
    startGlide(*state, static_cast<double>(event.data1 - own.data1), 0.0);
}

void Portamento::glideFromLastNote(RenderContext& context, const EngineEvent& event)
{
    PortamentoState* state = voiceState(context);
    if (state == nullptr)
        return;
    const VoiceContext& voice = *context.getVoiceContext();
    const EngineEvent& own = voice.getTriggerEvent();
    state->noteOffset = noteKeyOffset(own);
    // Adding lastValue picks up an unfinished glide: last note 60 at offset 1.5 is 61.5, so a
    // voice on key 64 starts at -2.5.
    const double from = lastNote >= 0 ? static_cast<double>(static_cast<float>(lastNote) + lastValue)
                                      : static_cast<double>(event.data1);
    startGlide(*state, -(static_cast<double>(own.data1) - from), 0.0);
    // Must follow the read of lastNote above, or the last voice of the stack would glide from its
    // own key.
    noteLastNote(voice);
}

void Portamento::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    ControlSignalSource::releaseVoice(context, event);
    PortamentoState* state = voiceState(context);
    if (state == nullptr)
        return;
    const VoiceContext& voice = *context.getVoiceContext();
    // The noteOffset stays as it was: the event's offset already contains the running glide, and
    // reading it again would count that glide twice.
    startGlide(*state, state->segment.current,
               static_cast<double>(event.data1 - voice.getTriggerEvent().data1));
    noteLastNote(voice);
}

void Portamento::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames,
                               bool wholeSpan)
{
    auto& state = static_cast<PortamentoState&>(base);
    VoiceContext* voice = context.getVoiceContext();
    state.wasConstant = state.constant;
    if (voice == nullptr)
    {
        // Outside a voice there is no glide.
        state.constant = 1;
        setFirstValue(state, 0.0f);
        return;
    }
    CurveSegment& segment = state.segment;
    const auto count = static_cast<std::uint32_t>(std::max(frames, 0));
    // A single constant value is enough only when the glide ended in an earlier slice and the
    // whole span is asked for; otherwise the slots are filled one by one.
    if (segment.constant != 0 && wholeSpan)
    {
        state.constant = 1;
        setFirstValue(state, static_cast<float>(segment.current));
    }
    else
    {
        state.constant = 0;
        float* out = valueAt(state, context);
        // Rounded up, so 33 frames take 2 slots. With 128 frames and 40 samples of glide left
        // there are 4 slots: the curve fills 2, the fill below the other 2.
        const std::uint32_t slots = (count + 31) / 32;
        const std::uint32_t n = std::min(segment.remaining, count);
        std::uint32_t written = 0;
        if (segment.constant == 0 && n > 0)
        {
            segment.render(out, n);
            written = (n + 31) / 32;
        }
        // A glide of length 0 also lands here on its first slice, with nothing rendered.
        if (segment.remaining == 0)
        {
            // At its end: the rest of the slice, and every later one, holds the end value.
            segment.current = segment.end;
            segment.constant = 1;
        }
        std::fill(out + written, out + slots, static_cast<float>(segment.current));
        // The value at the next 32-frame boundary.
        out[slots] = static_cast<float>(segment.current);
    }
    if (voice->getVoiceIndex() + 1 == voice->getStackSize())
        lastValue = static_cast<float>(segment.current);
    // Built from the stored noteOffset each time rather than from the event's present offset, so
    // the glide doesn't add up from slice to slice.
    setNoteKeyOffset(voice->getTriggerEvent(), state.noteOffset + static_cast<float>(segment.current));
}

} // namespace zeq
