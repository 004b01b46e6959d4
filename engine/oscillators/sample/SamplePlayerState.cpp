#include "engine/oscillators/sample/SamplePlayerState.h"

#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/samples/SampleStream.h"

namespace zeq
{

ElementState* SamplePlayerState::clone(ScratchArena& arena) const
{
    return new (arena) SamplePlayerState(*this);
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
