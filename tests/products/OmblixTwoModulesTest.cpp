// Two product modules in one process, as a host holds them: each keeps its own singletons.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <cmath>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{

void pump()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// The process-wide singletons' accessors (parameter registry, element registry, volume holder,
// preferences, sample pool); none may be visible outside its module, or the dynamic linker would
// bind the second module's calls to the first module's objects.
const char* const singletonAccessors[] = {
    "_ZN3zeq17ParameterRegistry8instanceEv", "_ZN3zeq15ElementRegistry8instanceEv",
    "_ZN3zeq9VFSHolder8instanceEv",          "_ZN3zeq11Preferences8instanceEv",
    "_ZN3zeq10SamplePool8instanceEv",
};

struct Module
{
    explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Module()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    void* handle;
};

std::unique_ptr<juce::AudioPluginInstance> load(const char* bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

// Renders a few blocks of a tone; true when the output is finite and not silent.
bool renders(juce::AudioPluginInstance& p)
{
    p.prepareToPlay(48000.0, 512);
    double energy = 0.0;
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 0.3f * std::sin(0.02f * float(block * 512 + i)));
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                if (!std::isfinite(buffer.getSample(c, i)))
                    return false;
                energy += std::abs(buffer.getSample(c, i));
            }
    }
    return energy > 1.0;
}

juce::MemoryBlock stateOf(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

} // namespace

TEST(TwoProductModules, ShowNoSingletonToEachOther)
{
    Module omblix(ZEQ_OMBLIX_MODULE);
    Module wendrel(ZEQ_WENDREL_MODULE);
    ASSERT_NE(omblix.handle, nullptr) << dlerror();
    ASSERT_NE(wendrel.handle, nullptr) << dlerror();
    EXPECT_NE(omblix.handle, wendrel.handle);
    void* omblixFactory = dlsym(omblix.handle, "GetPluginFactory");
    void* wendrelFactory = dlsym(wendrel.handle, "GetPluginFactory");
    ASSERT_NE(omblixFactory, nullptr);
    ASSERT_NE(wendrelFactory, nullptr);
    EXPECT_NE(omblixFactory, wendrelFactory);
    for (const char* name : singletonAccessors)
    {
        EXPECT_EQ(dlsym(omblix.handle, name), nullptr) << name;
        EXPECT_EQ(dlsym(wendrel.handle, name), nullptr) << name;
    }
}

TEST(TwoProductModules, BothProductsWorkSideBySideAndApartFromEachOther)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto wendrel = load(ZEQ_WENDREL_VST3);
    auto omblix = load(ZEQ_OMBLIX_VST3);
    ASSERT_NE(wendrel, nullptr);
    ASSERT_NE(omblix, nullptr);
    // Each sees its own parameter tables and element types.
    EXPECT_EQ(wendrel->getParameters().size(), 46);
    EXPECT_EQ(omblix->getParameters().size(), 55);
    EXPECT_EQ(omblix->getParameters()[24]->getName(100), "Delay 1");
    EXPECT_EQ(wendrel->getParameters()[15]->getName(100), "ApplyLowLatency");
    EXPECT_TRUE(renders(*wendrel));
    EXPECT_TRUE(renders(*omblix));
    for (int i = 0; i < 1000 && wendrel->getLatencySamples() == 0; ++i)
    {
        pump();
        juce::Thread::sleep(5);
    }
    EXPECT_EQ(wendrel->getLatencySamples(), 2880);
    EXPECT_EQ(omblix->getLatencySamples(), 0);

    // Each restores its own state, and refuses nothing of the other's by accident.
    omblix->getParameters()[48]->setValueNotifyingHost(0.75f);
    wendrel->getParameters()[29]->setValueNotifyingHost(0.25f);
    const auto omblixState = stateOf(*omblix);
    const auto wendrelState = stateOf(*wendrel);
    auto secondOmblix = load(ZEQ_OMBLIX_VST3);
    ASSERT_NE(secondOmblix, nullptr);
    secondOmblix->setStateInformation(omblixState.getData(), int(omblixState.getSize()));
    for (int i = 0; i < 2000 && !(stateOf(*secondOmblix) == omblixState); ++i)
    {
        pump();
        juce::Thread::sleep(5);
    }
    EXPECT_TRUE(stateOf(*secondOmblix) == omblixState);

    // Releasing one product leaves the other whole.
    wendrel.reset();
    EXPECT_TRUE(renders(*omblix));
    EXPECT_TRUE(stateOf(*omblix) == omblixState);
    EXPECT_FALSE(wendrelState.isEmpty());
}

// Each product keeps its own registries: a state saved by one is restored by a second instance
// of the same product (whose element registry knows its own processor type, registered once per
// module), while changes and restores of the one product leave the other product's state as it
// was.
TEST(TwoProductModules, EachSavesAndRestoresItsOwnStateWithoutTouchingTheOther)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto wendrel = load(ZEQ_WENDREL_VST3);
    auto omblix = load(ZEQ_OMBLIX_VST3);
    ASSERT_NE(wendrel, nullptr);
    ASSERT_NE(omblix, nullptr);
    EXPECT_TRUE(renders(*wendrel));
    EXPECT_TRUE(renders(*omblix));

    const auto omblixAtStart = stateOf(*omblix);
    const auto wendrelAtStart = stateOf(*wendrel);
    wendrel->getParameters()[29]->setValueNotifyingHost(0.25f);
    const auto wendrelState = stateOf(*wendrel);
    EXPECT_FALSE(wendrelState == wendrelAtStart);
    EXPECT_TRUE(stateOf(*omblix) == omblixAtStart);
    omblix->getParameters()[48]->setValueNotifyingHost(0.75f);
    const auto omblixState = stateOf(*omblix);
    EXPECT_FALSE(omblixState == omblixAtStart);
    EXPECT_TRUE(stateOf(*wendrel) == wendrelState);

    auto secondWendrel = load(ZEQ_WENDREL_VST3);
    auto secondOmblix = load(ZEQ_OMBLIX_VST3);
    ASSERT_NE(secondWendrel, nullptr);
    ASSERT_NE(secondOmblix, nullptr);
    secondWendrel->setStateInformation(wendrelState.getData(), int(wendrelState.getSize()));
    secondOmblix->setStateInformation(omblixState.getData(), int(omblixState.getSize()));
    for (int i = 0; i < 2000 && !(stateOf(*secondWendrel) == wendrelState && stateOf(*secondOmblix) == omblixState);
         ++i)
    {
        pump();
        juce::Thread::sleep(5);
    }
    EXPECT_TRUE(stateOf(*secondWendrel) == wendrelState);
    EXPECT_TRUE(stateOf(*secondOmblix) == omblixState);
    EXPECT_TRUE(renders(*secondWendrel));
    EXPECT_TRUE(renders(*secondOmblix));
    // The restores reached only their own product's instances.
    EXPECT_TRUE(stateOf(*wendrel) == wendrelState);
    EXPECT_TRUE(stateOf(*omblix) == omblixState);
}
