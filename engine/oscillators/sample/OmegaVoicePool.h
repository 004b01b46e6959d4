#pragma once

#include "engine/samples/omega/OmegaEngine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Engine voices made ahead of the notes that play them: built off the audio thread for one
// analysis, then lent to notes and given back without locks or allocation.
class OmegaVoicePool
{
public:
    OmegaVoicePool() = default;
    ~OmegaVoicePool();
    OmegaVoicePool(const OmegaVoicePool&) = delete;
    OmegaVoicePool& operator=(const OmegaVoicePool&) = delete;

    // count voices of record at outputRate; no voice plays the pool while this runs.
    void build(iZOmega::OmegaEngine& engine, const iZOmega::SampleInfo* record, float outputRate, std::size_t count);
    // Destroys every voice; none may be lent.
    void clear();

    // A free voice or null. Audio thread.
    iZOmega::OmegaVoice* take() noexcept;
    // A voice take returned, from the filling of the pool that generation names; nothing for null
    // or a voice of an earlier filling. Any thread.
    void giveBack(iZOmega::OmegaVoice* voice, std::uint64_t generation) noexcept;
    // Changes with every build and clear; no two pools share one.
    std::uint64_t getGeneration() const noexcept { return generation.load(std::memory_order_acquire); }

    std::size_t size() const noexcept { return voices.size(); }
    std::size_t lentCount() const noexcept;
    const iZOmega::SampleInfo* getRecord() const noexcept { return record; }
    float getOutputRate() const noexcept { return outputRate; }

private:
    iZOmega::OmegaEngine* engine = nullptr;
    const iZOmega::SampleInfo* record = nullptr;
    float outputRate = 0.0f;
    std::vector<iZOmega::OmegaVoice*> voices;
    std::unique_ptr<std::atomic<bool>[]> lent;
    std::atomic<std::uint64_t> generation{0};
};

} // namespace zeq
