/*
 * Exercises an audio bus in its two forms: owned, with channel buffers taken from an arena by
 * prepare, and external, with pointers supplied by the caller. The Silent flag steers most of the
 * behaviour: a silent source is skipped when mixing, a silent owned bus is zeroed on first access,
 * and a fade leaves a silent bus alone. Freshly built buses are silent, so tests that need a
 * sounding external bus call setChannelPointers, which drops the flag. The last test checks the
 * speaker sets for the same layout codes that decide a bus's channel count.
 */
#include "utils/render/Bus.h"
#include "utils/render/BusLayout.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace zeq;

namespace
{

// Channel storage for external buses, sized exactly so that the sanitizer sees any overrun.
struct Storage
{
    std::vector<std::unique_ptr<float[]>> data;
    std::unique_ptr<float*[]> pointers;
    // Each sample encodes its place as value + 100 * channel + frame, so a wrong channel or offset
    // shows up in the number. With value 1, channel 1, frame 3 holds 104.
    Storage(std::uint32_t channels, std::uint32_t frames, float value)
        : pointers(std::make_unique<float*[]>(channels == 0 ? 1 : channels))
    {
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            data.push_back(std::make_unique<float[]>(frames));
            for (std::uint32_t i = 0; i < frames; ++i)
                data.back()[i] = value + float(c) * 100 + float(i);
            // Growing data moves the unique_ptrs but not the arrays they own, so the pointers
            // stored here stay valid. A bus built on them needs this Storage to stay alive.
            pointers[c] = data.back().get();
        }
    }
    float at(std::uint32_t c, std::uint32_t i) const { return data[c][i]; }
};

} // namespace

TEST(Bus, ChannelCountsFromLayoutCodes)
{
    for (std::uint32_t code = 0; code <= 20; ++code)
    {
        // Codes 13 and 14 both mean four channels; the other codes tested equal their channel
        // count.
        const std::uint32_t expected = code == 13 || code == 14 ? 4 : code;
        EXPECT_EQ(Bus::channelCountForLayout(code), expected) << code;
        Bus bus(code, 16, nullptr);
        EXPECT_EQ(bus.getChannelCount(), expected);
    }
}

TEST(Bus, ConstructorsNameAndFlag)
{
    Bus view(2, 64, nullptr);
    EXPECT_EQ(view.flags, Bus::Silent);
    EXPECT_TRUE(view.getName().isEmpty());
    EXPECT_EQ(view.getUseCount(), 0);
    Bus host(Bus::mainOut, 2, 64, nullptr);
    EXPECT_EQ(host.flags, Bus::Silent);
    EXPECT_EQ(host.getName(), String("Main Out"));
    Bus owned(2, 64);
    EXPECT_EQ(owned.flags, Bus::Owned | Bus::ClearOnAccess | Bus::Silent);
    EXPECT_EQ(owned.getName(), String("Main Out"));
    // An owned bus has no channels until prepare gets it some from an arena.
    EXPECT_EQ(owned.channels, nullptr);
    EXPECT_EQ(owned.getNumFrames(), 64u);
    owned.addUser();
    owned.addUser();
    owned.removeUser();
    EXPECT_EQ(owned.getUseCount(), 1);
}

TEST(Bus, OwnedPrepareTakesPointerArrayAndRoundedChannelBuffers)
{
    struct Case
    {
        std::uint32_t layout, frames;
        std::size_t bytes;
    };
    // Bytes are the pointer array plus the channel buffers, each rounded up to 16. For 2 channels
    // of 33 frames, the two pointers take 16 bytes and each buffer's 132 bytes become 144. Layout
    // 14 has four channels, so 32 bytes of pointers and 40 bytes rounded to 48 for each. No
    // channels take no storage at all.
    const Case cases[] = {
        {2, 33, 16 + 2 * 144}, {1, 32, 16 + 128}, {3, 1, 32 + 3 * 16}, {14, 10, 32 + 4 * 48}, {0, 50, 0}};
    for (const auto& c : cases)
    {
        ScratchArena arena(4096);
        Bus bus(c.layout, 0);
        bus.prepare(&arena, c.frames);
        EXPECT_EQ(arena.getUsedInCurrentBlock(), c.bytes) << c.layout;
        EXPECT_EQ(bus.getNumFrames(), c.frames);
        EXPECT_TRUE(bus.isSilent());
        for (std::uint32_t ch = 0; ch < bus.getChannelCount(); ++ch)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bus.channels[ch]) % 16, 0u);
    }
    // Without an arena an owned bus has no channels, and asking for them is harmless.
    Bus bus(2, 8);
    bus.prepare(nullptr, 8);
    EXPECT_EQ(bus.getChannels(), nullptr);
}

TEST(Bus, GetChannelsClearsOnlyOwnedSilentBuses)
{
    ScratchArena arena(4096);
    // Leave stale values where the bus will land.
    auto mark = arena.getMark();
    std::memset(arena.allocate(1024), 0x7f, 1024);
    arena.restoreMark(mark);

    Bus owned(2, 0);
    // The bus needs 16 + 2 * 144 = 304 bytes and lands inside the 1024 stale ones, so the zeros
    // below must come from getChannels.
    owned.prepare(&arena, 33);
    float** ch = owned.getChannels();
    EXPECT_FALSE(owned.isSilent());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 33; ++i)
            ASSERT_EQ(ch[c][i], 0.0f);
    ch[0][5] = 3.0f;
    owned.getChannels(); // not silent any more: no second clear
    EXPECT_EQ(ch[0][5], 3.0f);

    Storage s(2, 8, 1.0f);
    Bus external(2, 8, s.pointers.get());
    EXPECT_TRUE(external.isSilent());
    // For an external bus access drops the silent flag but leaves the samples, since the caller
    // owns them.
    float** e = external.getChannels();
    EXPECT_FALSE(external.isSilent());
    EXPECT_EQ(e[1][3], 104.0f); // untouched

    external.prepare(nullptr, 8); // external buses keep their buffers
    EXPECT_TRUE(external.isSilent());
    EXPECT_EQ(external.channels, s.pointers.get());
    Storage t(2, 8, 0.0f);
    external.setChannelPointers(t.pointers.get());
    EXPECT_FALSE(external.isSilent());
    EXPECT_EQ(external.channels, t.pointers.get());

    external.setSilent(true);
    // Sample (1, 7) was 107 before this call: clear writes zeros even though the bus is already
    // flagged silent.
    external.clear();
    EXPECT_TRUE(external.isSilent());
    EXPECT_EQ(t.at(1, 7), 0.0f);
}

TEST(Bus, AddToFromSilentSourceChangesNothing)
{
    Storage src(2, 4, 1.0f), dst(2, 4, 50.0f);
    Bus a(2, 4, src.pointers.get());
    Bus b(2, 4, dst.pointers.get());
    // The arguments after the target are the frame count, the offset in the destination and the
    // offset in the source. Neither call may write samples or drop the destination's silent flag.
    a.addTo(b, 4, 0, 0);
    a.copyTo(b, 4, 0, 0);
    EXPECT_TRUE(b.isSilent());
    EXPECT_EQ(dst.at(0, 0), 50.0f);
}

TEST(Bus, AddToSilentDestinationCopiesThenAdds)
{
    ScratchArena arena(4096);
    auto mark = arena.getMark();
    std::memset(arena.allocate(512), 0x7f, 512); // stale content that must not leak into the mix
    arena.restoreMark(mark);
    Bus mix(2, 0);
    mix.prepare(&arena, 8);

    Storage s(2, 8, 1.0f);
    Bus voice(2, 8, s.pointers.get());
    // A new bus is silent and would be skipped as a source; setting the pointers again marks it as
    // sounding.
    voice.setChannelPointers(s.pointers.get());

    // Source frames 1 to 4 land on mix frames 2 to 5, so mix frame 2 of channel 0 becomes 2. The
    // rest of the mix must be zero, not the stale fill.
    voice.addTo(mix, 4, 2, 1);
    EXPECT_FALSE(mix.isSilent());
    for (std::uint32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(mix.channels[c][0], 0.0f); // zero-filled by the access
        EXPECT_EQ(mix.channels[c][1], 0.0f);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(mix.channels[c][2 + i], s.at(c, 1 + i));
        EXPECT_EQ(mix.channels[c][6], 0.0f);
    }
    voice.addTo(mix, 8, 0, 0);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            // What the first add left at this frame. For channel 0, frame 3, that is 3, and the
            // second add brings 4, making 7.
            const float first = (i >= 2 && i < 6) ? s.at(c, i - 1) : 0.0f;
            EXPECT_EQ(mix.channels[c][i], first + s.at(c, i)) << c << " " << i;
        }
}

TEST(Bus, MixingUsesTheSmallerChannelCountAndFramesThatFit)
{
    Storage stereo(2, 8, 1.0f), mono(1, 8, 0.0f), quad(4, 8, 0.0f);
    Bus s(2, 8, stereo.pointers.get());
    s.setChannelPointers(stereo.pointers.get());
    Bus m(1, 8, mono.pointers.get());
    m.setChannelPointers(mono.pointers.get());
    s.addTo(m, 8, 0, 0); // two channels into one: only channel 0, no write past the array
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(mono.at(0, i), float(i) + stereo.at(0, i));
    Bus q(4, 8, quad.pointers.get());
    q.setChannelPointers(quad.pointers.get());
    s.copyTo(q, 8, 0, 0);
    EXPECT_EQ(quad.at(1, 3), stereo.at(1, 3));
    EXPECT_EQ(quad.at(2, 3), 203.0f); // beyond the source's channels: left as it was

    // Frames beyond either bus are cut off, not written past the buffers.
    Storage small(2, 4, 0.0f);
    Bus shortBus(2, 4, small.pointers.get());
    shortBus.setChannelPointers(small.pointers.get());
    // The destination has 4 frames and writing starts at 2, so two of the 8 requested frames are
    // copied.
    s.copyTo(shortBus, 8, 2, 0);
    EXPECT_EQ(small.at(0, 2), stereo.at(0, 0));
    EXPECT_EQ(small.at(0, 3), stereo.at(0, 1));
    // The source has 8 frames and reading starts at 6, so two frames are added: frame 0 of channel
    // 1 becomes 100 + 107 = 207. Frame 2 keeps what the copy above put there.
    s.addTo(shortBus, 8, 0, 6);
    EXPECT_EQ(small.at(1, 0), 100.0f + stereo.at(1, 6));
    EXPECT_EQ(small.at(1, 2), stereo.at(1, 0)); // only two source frames were left
}

TEST(Bus, CopyToCopiesAndMarksTheDestination)
{
    Storage a(2, 6, 1.0f), b(2, 6, 40.0f);
    Bus src(2, 6, a.pointers.get());
    src.setChannelPointers(a.pointers.get());
    Bus dst(2, 6, b.pointers.get());
    dst.setChannelPointers(b.pointers.get());
    src.copyTo(dst, 3, 3, 0);
    EXPECT_FALSE(dst.isSilent());
    // Frame 2 lies before the destination offset and keeps its 40 + 2.
    EXPECT_EQ(b.at(0, 2), 42.0f);
    EXPECT_EQ(b.at(0, 3), a.at(0, 0));
    EXPECT_EQ(b.at(1, 5), a.at(1, 2));
}

TEST(Bus, Fades)
{
    struct Case
    {
        bool in;
        std::uint32_t frames;
        std::vector<float> gains; // applied to a block of ones
    };
    // The gain moves by 1 / frames per sample, starting at 0 for a fade in and 1 for a fade out.
    // Samples past the fade stay as they were, even after a fade out. A length of 0 changes
    // nothing, and a length of 10 on a 6-frame bus stops partway, at 0.5. The repeated
    // subtractions reproduce the rounding of a running float gain, because the first four samples
    // are compared exactly.
    const Case cases[] = {
        {true, 4, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
        {false, 4, {1.0f, 0.75f, 0.5f, 0.25f, 1.0f, 1.0f}},
        {true, 0, {1, 1, 1, 1, 1, 1}},
        {false, 0, {1, 1, 1, 1, 1, 1}},
        {false, 10, {1.0f, 1.0f - 0.1f, 1.0f - 0.1f - 0.1f, 1.0f - 0.1f - 0.1f - 0.1f, 0.6f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        Storage s(2, 6, 0.0f);
        // Ones replace the position-coded samples so that each result equals the gain applied to
        // it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 6; ++i)
                s.data[ch][i] = 1.0f;
        Bus bus(2, 6, s.pointers.get());
        bus.setChannelPointers(s.pointers.get());
        if (c.in)
            bus.fadeIn(c.frames);
        else
            bus.fadeOut(c.frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(s.at(ch, i), c.gains[i], i < 4 ? 0.0f : 1e-6f) << c.in << c.frames << " " << i;
    }
    Storage s(1, 4, 1.0f);
    Bus silent(1, 4, s.pointers.get());
    silent.fadeIn(4);
    // A fade in on a sounding bus would have turned this first sample into 0.
    EXPECT_EQ(s.at(0, 0), 1.0f);
}

TEST(BusLayout, ChannelSetsForEveryCode)
{
    using C = juce::AudioChannelSet::ChannelType;
    struct Case
    {
        std::uint32_t code;
        std::vector<C> channels;
    };
    const std::vector<Case> cases = {
        {1, {C::centre}},
        {2, {C::left, C::right}},
        {3, {C::left, C::right, C::centre}},
        {4, {C::left, C::right, C::leftSurround, C::rightSurround}},
        {5, {C::left, C::right, C::centre, C::leftSurround, C::rightSurround}},
        {6, {C::left, C::right, C::centre, C::LFE, C::leftSurround, C::rightSurround}},
        {7, {C::left, C::right, C::centre, C::LFE, C::leftSurround, C::rightSurround, C::centreSurround}},
        {8,
         {C::left, C::right, C::centre, C::LFE, C::leftSurroundSide, C::rightSurroundSide,
          C::leftSurroundRear, C::rightSurroundRear}},
        {12,
         {C::left, C::right, C::centre, C::LFE, C::LFE2, C::leftSurround, C::rightSurround, C::centreSurround,
          C::wideLeft, C::wideRight, C::topSideLeft, C::topSideRight}},
        {13, {C::left, C::right, C::centre, C::centreSurround}},
        {14, {C::ambisonicW, C::ambisonicX, C::ambisonicY, C::ambisonicZ}},
    };
    for (const auto& c : cases)
    {
        const auto set = channelSetForLayout(c.code);
        // Equal size together with every listed channel being found means the set holds exactly
        // these channels; their order is not checked.
        EXPECT_EQ(set.size(), int(c.channels.size())) << c.code;
        EXPECT_EQ(std::uint32_t(set.size()), Bus::channelCountForLayout(c.code)) << c.code;
        for (auto t : c.channels)
            EXPECT_NE(set.getChannelIndexForType(t), -1) << c.code << " " << int(t);
    }
    EXPECT_EQ(channelSetForLayout(1), juce::AudioChannelSet::mono());
    EXPECT_EQ(channelSetForLayout(2), juce::AudioChannelSet::stereo());
    // Codes without a speaker set give the disabled set, even where channelCountForLayout returns
    // a count, as it does for 9.
    for (std::uint32_t code : {0u, 9u, 10u, 11u, 15u, 100u})
    {
        EXPECT_EQ(channelSetForLayout(code), juce::AudioChannelSet::disabled()) << code;
        EXPECT_TRUE(channelSetForLayout(code).isDisabled());
    }
}
