/*
 * Builds a fresh transport block from the host's position on each call, derives the distances to
 * the next beat and bar, and flags jumps. The position predicted at the end of one call is tested
 * by the next, so calls have to come once per block, in playing order.
 */
#include "host/plugin/HostTransport.h"

#include <cmath>

namespace zeq
{

bool HostTransport::update(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                           double sampleRate, bool offline, uint32_t frames, TransportInfo& transport)
{
    if (!position.hasValue())
        return false;

    TransportInfo t;
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0)
        t.tempo = float(*bpm);
    if (const auto sig = position->getTimeSignature();
        sig.hasValue() && sig->numerator > 0 && sig->denominator > 0)
    {
        t.timeSigNumerator = uint32_t(sig->numerator);
        t.timeSigDenominator = uint32_t(sig->denominator);
    }
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite(*ppq))
    {
        t.songPosition = *ppq;
        t.playPosition = *ppq;
    }

    const double barLength = t.barLength();
    const auto barStart = position->getPpqPositionOfLastBarStart();
    // A bar start of 0 or below counts as not given. The remainder then serves: position 9.5 with
    // a bar length of 4 gives 1.5.
    if (barStart.hasValue() && *barStart > 0.0)
        t.positionInBar = t.songPosition - *barStart;
    else
        t.positionInBar = std::fmod(t.songPosition, barLength);

    t.looping = position->getIsLooping() ? 1 : 0;
    if (const auto loop = position->getLoopPoints(); loop.hasValue())
    {
        t.loopStart = loop->ppqStart;
        t.loopEnd = loop->ppqEnd;
    }
    const bool playing = position->getIsPlaying();
    t.playState = playing ? 1 : 0;
    t.offline = offline ? 1 : 0;

    const double here = playing ? t.playPosition : t.songPosition;
    if (t.playState != last_.playState || std::abs(expectedSongPosition_ - here) > 1.0)
        t.positionChanged |= 1;

    // An unusable rate becomes 0, which makes both sample distances 0 instead of not-a-number.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    const double samplesPerBeat = 60.0 / double(t.tempo) * rate;
    // At 120 BPM and 48000 Hz a beat is 24000 samples, so position 2.25 leaves 0.75 beats, or
    // 18000 samples.
    t.samplesToNextBeat = (1.0 - std::fmod(here, 1.0)) * samplesPerBeat;
    t.samplesToNextBar = (barLength - t.positionInBar) * samplesPerBeat;

    transport = t;
    last_ = t;
    // Without a usable rate the block's length in beats is unknown; expect
    // the position to stay.
    expectedSongPosition_ = playing && rate > 0.0
                                ? t.playPosition + double(t.tempo) / 60.0 * double(frames) / rate
                                : t.songPosition;
    return true;
}

} // namespace zeq
