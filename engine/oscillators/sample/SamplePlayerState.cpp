#include "engine/oscillators/sample/SamplePlayerState.h"

#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/samples/SampleStream.h"

#include <typeinfo>

namespace zeq
{

ElementState* SamplePlayerState::clone(ScratchArena& arena) const
{
    return new (arena) SamplePlayerState(*this);
}

bool SamplePlayerState::restartable() const
{
    return typeid(*this) == typeid(SamplePlayerState) && dynamic_cast<const SamplePlayer*>(element) != nullptr;
}

bool SamplePlayerState::restartFrom(const ElementState& prototype)
{
    // A switch to streaming since the state was made: the voice needs a streamed state.
    const auto* player = dynamic_cast<const SamplePlayer*>(element);
    if (typeid(*this) != typeid(SamplePlayerState) || typeid(prototype) != typeid(SamplePlayerState) ||
        player == nullptr || player->isStreamingActive())
        return false;
    takeValuesFrom(static_cast<const SamplePlayerState&>(prototype));
    return true;
}

void SamplePlayerState::takeValuesFrom(const SamplePlayerState& from) noexcept
{
    restartValuesFrom(from);
    editVersion = from.editVersion;
    sampleStart = from.sampleStart;
    sampleStartMs = from.sampleStartMs;
    // As the player's clone: no position, no data, no loop phase.
    cursor = PlaybackCursor{};
    floatData = nullptr;
    int16Data = nullptr;
}

void SamplePlayerState::trigger(RenderContext&)
{
    cursor = PlaybackCursor{};
}

void SamplePlayerState::onVoiceEnd(RenderContext&)
{
    cursor.released = true;
}

StreamingSamplePlayerState::StreamingSamplePlayerState(const StreamingSamplePlayerState& other) noexcept
    : SamplePlayerState(other)
{
    stream = nullptr;
    streamInArena = false;
}

StreamingSamplePlayerState::~StreamingSamplePlayerState()
{
    destroyStream();
}

ElementState* StreamingSamplePlayerState::clone(ScratchArena& arena) const
{
    return new (arena) StreamingSamplePlayerState(*this);
}

bool StreamingSamplePlayerState::restartFrom(const ElementState& prototype)
{
    // A switch back to memory since the state was made: the voice needs a memory state.
    const auto* player = dynamic_cast<const SamplePlayer*>(element);
    if (typeid(*this) != typeid(StreamingSamplePlayerState) || typeid(prototype) != typeid(SamplePlayerState) ||
        player == nullptr || !player->isStreamingActive())
        return false;
    // The voice's end dropped the stream; one left in a rewound arena is only forgotten.
    if (streamInArena)
    {
        stream = nullptr;
        streamInArena = false;
    }
    destroyStream();
    takeValuesFrom(static_cast<const SamplePlayerState&>(prototype));
    startPosition = -1.0;
    return true;
}

void StreamingSamplePlayerState::voiceEnded() noexcept
{
    // The stream lives in the voice's arena, which is rewound next.
    destroyStream();
}

void StreamingSamplePlayerState::trigger(RenderContext& context)
{
    SamplePlayerState::trigger(context);
    destroyStream();
    if (auto* player = dynamic_cast<SamplePlayer*>(element))
        stream = player->makeStream(context, streamInArena, startPosition);
}

void StreamingSamplePlayerState::destroyStream() noexcept
{
    if (stream == nullptr)
        return;
    if (streamInArena)
        stream->~SampleStream();
    else
        delete stream;
    stream = nullptr;
    streamInArena = false;
}

} // namespace zeq
