// One thread makes deferred changes of all four kinds while another applies them block by
// block, as the message thread and the audio thread do.

#include "engine/parameters/ParameterInfo.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zeq;
using namespace zeq::test;

namespace
{

long sequenceOf(const String& text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const unsigned v = text.mid(1).toUInt(&ok);
    return ok ? static_cast<long>(v) : -1;
}

} // namespace

TEST(ParameterChangeConcurrentStress, EveryDeferredChangeArrivesByTheNextBlock)
{
    auto& registry = ParameterRegistry::instance();
    TestOwner owner;
    ParameterInfo<float> f(owner,
                           registry.registerFloat(ParameterDescription<float>(String("F"), 0, {0, 1e6f})),
                           {nullptr, &getF}, {nullptr, &setF});
    ParameterInfo<int> i(owner, registry.registerInt(ParameterDescription<int>(String("I"), 0)),
                         {nullptr, &getI}, {nullptr, &setI});
    ParameterInfo<bool> b(owner, registry.registerBool(ParameterDescription<bool>(String("B"), false)),
                          {nullptr, &getB}, {nullptr, &setB});
    ParameterInfo<String> s(owner,
                            registry.registerString(ParameterDescription<String>(String("S"), String())),
                            {nullptr, &getS}, {nullptr, &setS});
    ParameterInfoBase* const infos[] = {&f, &i, &b, &s};

    constexpr int kChanges = 20000;
    std::atomic<int> returned{0}; // every change up to this one has returned
    std::atomic<bool> done{false};
    std::atomic<long> lateBlocks{0};
    std::atomic<long> blocks{0};

    // The audio side: one application per block, then the values must be at least as new as
    // every change that had returned before the block started.
    auto applyBlock = [&]
    {
        if (!owner.takeParametersChanged())
            return;
        if (!owner.takeChangesPending())
            return;
        for (ParameterInfoBase* info : infos)
            if (info->hasPending())
                info->applyPending(owner, owner.prototype);
    };
    std::thread audio(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
            {
                const int k = returned.load(std::memory_order_acquire);
                applyBlock();
                const TestState& st = owner.prototype;
                if (st.f < static_cast<float>(k) || st.i < k || sequenceOf(st.s) < k)
                    lateBlocks.fetch_add(1);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });

    for (int k = 1; k <= kChanges; ++k)
    {
        f.change(owner, static_cast<float>(k), true);
        i.change(owner, k, true);
        b.change(owner, (k & 1) != 0, true);
        s.changeString(owner, String("v%1").argInt(k), true);
        returned.store(k, std::memory_order_release);
        if ((k & 255) == 0)
            std::this_thread::yield();
    }
    // Let the audio side run a few more blocks after the last change.
    const long seen = blocks.load();
    while (blocks.load() < seen + 3)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(lateBlocks.load(), 0);
    EXPECT_EQ(owner.prototype.f, static_cast<float>(kChanges));
    EXPECT_EQ(owner.prototype.i, kChanges);
    EXPECT_EQ(owner.prototype.b, (kChanges & 1) != 0);
    EXPECT_EQ(owner.prototype.s, String("v%1").argInt(kChanges));
    for (ParameterInfoBase* info : infos)
        EXPECT_FALSE(info->hasPending());
    EXPECT_EQ(owner.changedIds.size(), 4u * kChanges);
}

TEST(ParameterChangeConcurrentStress, StringReadsWhileTheAudioSideApplies)
{
    auto& registry = ParameterRegistry::instance();
    TestOwner owner;
    ParameterInfo<String> s(owner,
                            registry.registerString(ParameterDescription<String>(String("S"), String())),
                            {nullptr, &getS}, {nullptr, &setS});
    std::atomic<bool> done{false};
    // The audio side applies into the shared state, so the prototype keeps its empty text.
    std::thread audio(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
                if (s.hasPending())
                    s.applyPending(owner, owner.shared);
        });
    // The writer reads the value back while its change may be taken at the same moment, as
    // an editor does: it sees its own text while queued, else the prototype's.
    long bad = 0;
    for (int k = 1; k <= 20000; ++k)
    {
        const String text = String("v%1").argInt(k);
        s.changeString(owner, text, true);
        const String seen = s.getString(owner);
        if (!(seen == text) && !seen.isEmpty())
            ++bad;
    }
    done.store(true, std::memory_order_release);
    audio.join();
    if (s.hasPending())
        s.applyPending(owner, owner.shared);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(owner.shared.s, String("v20000"));
}
