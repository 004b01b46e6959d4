#include "engine/oscillators/wavetable/MipMapFactory.h"

#include <juce_events/juce_events.h>

#include <exception>

namespace zeq
{

// Drains the return queue on the message thread. Owned by the UI library's shutdown list, so it
// goes before the message loop does; the factory itself lives to process exit.
class MipMapFactory::ReturnTimer : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    ReturnTimer() { startTimerHz(10); }
    ~ReturnTimer() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (MipMapFactory::instance().pendingReturns() > 0)
            MipMapFactory::instance().runReturnPass();
    }
};

MipMapFactory& MipMapFactory::instance()
{
    static MipMapFactory factory;
    return factory;
}

namespace
{
// In place while the module loads, with its empty table, before any oscillator asks for it.
[[maybe_unused]] const bool factoryAtLoad = (MipMapFactory::instance(), true);
} // namespace

MipMapFactory::MipMapFactory() = default;

MipMapFactory::~MipMapFactory()
{
    MipMap* m = nullptr;
    while (returns.tryPop(m))
        delete m;
}

boost::shared_ptr<MipMap> MipMapFactory::acquire(const String& key)
{
    if (!timerStarted.exchange(true))
        new ReturnTimer();
    ScopedCriticalSection guard(lock);
    const auto found = registry.find(key);
    if (found != registry.end())
        if (boost::shared_ptr<MipMap> live = found->second.lock())
            return live;
    auto* built = new MipMap();
    bool ok = false;
    try
    {
        ok = built->load(key) && built->isPlayable();
    }
    catch (const std::exception&)
    {
        ok = false;
    }
    if (!ok)
    {
        delete built;
        return {};
    }
    boost::shared_ptr<MipMap> lent(built, [this](MipMap* m) { recycle(m); });
    // An expired entry stays until the return pass removes it; this one is lent unregistered.
    if (found == registry.end())
        registry.emplace(key, boost::weak_ptr<MipMap>(lent));
    return lent;
}

bool MipMapFactory::releaseOnAudioThread(boost::shared_ptr<MipMap>& handle) noexcept
{
    if (!handle)
        return true;
    if (handle.use_count() == 1 && queued.load(std::memory_order_acquire) >= returnCapacity)
        return false;
    handle.reset();
    return true;
}

void MipMapFactory::recycle(MipMap* mipMap) noexcept
{
    if (mipMap == nullptr)
        return;
    // Count first, so that releaseOnAudioThread never sees room that is already taken.
    if (queued.fetch_add(1, std::memory_order_acq_rel) < returnCapacity)
    {
        MipMap* m = mipMap;
        if (returns.tryPush(std::move(m)))
            return;
    }
    queued.fetch_sub(1, std::memory_order_acq_rel);
    dispose(mipMap);
}

void MipMapFactory::dispose(MipMap* mipMap)
{
    ScopedCriticalSection guard(lock);
    const auto found = registry.find(mipMap->key);
    // A newer mip-map of the same key keeps its entry.
    if (found != registry.end() && found->second.expired())
        registry.erase(found);
    delete mipMap;
}

std::size_t MipMapFactory::runReturnPass()
{
    std::size_t freed = 0;
    MipMap* m = nullptr;
    while (returns.tryPop(m))
    {
        queued.fetch_sub(1, std::memory_order_acq_rel);
        dispose(m);
        ++freed;
    }
    return freed;
}

std::size_t MipMapFactory::registeredKeys() const
{
    ScopedCriticalSection guard(lock);
    return registry.size();
}

} // namespace zeq
