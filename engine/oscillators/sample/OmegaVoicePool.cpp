/*
 * Makes a batch of engine voices and lends them through one atomic flag per voice, at the same
 * index. take and giveBack touch just the flags, while build and clear change the arrays
 * themselves and so must not overlap with them.
 */
#include "engine/oscillators/sample/OmegaVoicePool.h"

namespace zeq
{

namespace
{
// Shared by every pool, so that a generation names one filling of one pool.
std::atomic<std::uint64_t> lastGeneration{0};
}

OmegaVoicePool::~OmegaVoicePool()
{
    clear();
}

void OmegaVoicePool::build(iZOmega::OmegaEngine& owner, const iZOmega::SampleInfo* analysis, float rate,
                           std::size_t count)
{
    clear();
    // clear has already drawn a number, so a refill draws two: from generation 4, with no other
    // pool drawing, it goes to 5 and then 6.
    generation.store(lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    // The engine must outlive this filling, because clear destroys the voices through it.
    engine = &owner;
    record = analysis;
    outputRate = rate;
    if (analysis == nullptr)
        return;
    voices.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        iZOmega::OmegaVoice* voice = nullptr;
        owner.createVoice(&voice, analysis, rate);
        // A failed creation ends the filling early: if the fourth of 8 fails, the pool holds 3.
        if (voice == nullptr)
            break;
        voices.push_back(voice);
    }
    lent = std::make_unique<std::atomic<bool>[]>(voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i)
        lent[i].store(false, std::memory_order_relaxed);
}

void OmegaVoicePool::clear()
{
    if (engine != nullptr)
        for (iZOmega::OmegaVoice* voice : voices)
            engine->destroyVoice(voice);
    voices.clear();
    lent.reset();
    generation.store(lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    record = nullptr;
    engine = nullptr;
}

iZOmega::OmegaVoice* OmegaVoicePool::take() noexcept
{
    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        bool expected = false;
        // The exchange lets one taker win a flag; acquire pairs with the release in giveBack, so
        // the new holder sees the previous one's writes.
        if (lent[i].compare_exchange_strong(expected, true, std::memory_order_acquire))
            return voices[i];
    }
    return nullptr;
}

void OmegaVoicePool::giveBack(iZOmega::OmegaVoice* voice, std::uint64_t from) noexcept
{
    if (voice == nullptr || from != getGeneration())
        return;
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (voices[i] == voice)
        {
            lent[i].store(false, std::memory_order_release);
            return;
        }
}

std::size_t OmegaVoicePool::lentCount() const noexcept
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < voices.size(); ++i)
        n += lent[i].load(std::memory_order_relaxed) ? 1 : 0;
    return n;
}

} // namespace zeq
