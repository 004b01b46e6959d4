// The A/B tool bar: the swap with the memory, the button's pictures and tooltips by state, and
// the memory's life (the element's, never the saved state's).

#include "TapePresetRig.h"

#include "products/tapeeditor/ParameterLocks.h"

#include "host/plugin/StateChunk.h"
#include "products/tapeeditor/ABToolBar.h"

#include <gtest/gtest.h>

using namespace zeq;
using P = zeq::WendrelParam;
using zeqtest::TapePresetTest;

namespace
{

class ABToolBarTest : public TapePresetTest
{
protected:
    std::unique_ptr<ABToolBar> makeBar()
    {
        return std::make_unique<ABToolBar>(*plugin.engineProxy, Path("/Wendrel"), "Wendrel");
    }
    ElementProperty memory() const { return wendrel()->getProperty(String(ABToolBar::memoryProperty)); }
};

} // namespace

TEST_F(ABToolBarTest, StatesTooltipsAndPictures)
{
    auto bar = makeBar();
    EXPECT_EQ(bar->getABButton().getName(), "A/B");
    EXPECT_EQ(bar->getABButton().getTooltip(), "Store Current State to Memory A");
    EXPECT_EQ(bar->getABButton().getImageMode(), zeq::Button::overlayImage);
    EXPECT_EQ(bar->getABButton().getBounds(), juce::Rectangle<int>(851, 16, 47, 26));
    EXPECT_EQ(bar->getPresetDisplay().getBounds(), juce::Rectangle<int>(249, 0, 602, 45));
    EXPECT_EQ(bar->getMemoryState(), ABToolBar::nothingSwapped);

    struct Step
    {
        int state;
        const char* tooltip;
    };
    const Step steps[] = {{1, "Store Current State to Memory B and restore Memory A"},
                          {2, "Store Current State to Memory A and restore Memory B"},
                          {1, "Store Current State to Memory B and restore Memory A"},
                          {2, "Store Current State to Memory A and restore Memory B"}};
    for (const Step& s : steps)
    {
        bar->buttonClicked(&bar->getABButton());
        EXPECT_EQ(bar->getMemoryState(), s.state);
        EXPECT_EQ(bar->getABButton().getTooltip(), s.tooltip);
        EXPECT_EQ(bar->getABButton().getImageMode(), zeq::Button::toggleImages);
        EXPECT_EQ(bar->getABButton().getWidth(), 47); // all three pictures have one size
        EXPECT_EQ(bar->getABButton().getHeight(), 26);
    }
}

TEST_F(ABToolBarTest, TwoClicksBringBackTheFirstSettings)
{
    auto bar = makeBar();
    wendrel()->setFloatParameter(id(P::Mix), 0.8f);
    wendrel()->setProperty(String(presetPathProperty), ElementProperty(String("/a.fxps"), true, 1));
    bar->abStep(); // the first click stores A and changes nothing
    EXPECT_FLOAT_EQ(value(P::Mix), 0.8f);
    EXPECT_TRUE(memory().isSet);
    EXPECT_EQ(memory().persistent, 0);
    EXPECT_NE(memory().value.toStdString().find("<Preset>"), std::string::npos);

    // Setting B, with a locked parameter: locks do not hold back the swap.
    locked("Mix", true);
    wendrel()->setFloatParameter(id(P::Mix), 0.2f);
    wendrel()->setFloatParameter(id(P::Feedback), 0.6f);
    wendrel()->setProperty(String(presetPathProperty), ElementProperty(String("/b.fxps"), true, 1));
    bar->abStep(); // back to A
    EXPECT_FLOAT_EQ(value(P::Mix), 0.8f);
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.0f);
    EXPECT_EQ(wendrel()->getProperty(String(presetPathProperty)).value, "/a.fxps");
    EXPECT_EQ(bar->getPresetDisplay().getNameLabel().getText(), "a");
    bar->abStep(); // B again
    EXPECT_FLOAT_EQ(value(P::Mix), 0.2f);
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.6f);
    EXPECT_EQ(wendrel()->getProperty(String(presetPathProperty)).value, "/b.fxps");
    EXPECT_TRUE(isParameterLocked(*wendrel(), id(P::Mix))); // the lock itself stays
}

TEST_F(ABToolBarTest, TheMemoryOutlivesTheEditorButNotTheSavedState)
{
    {
        auto bar = makeBar();
        wendrel()->setFloatParameter(id(P::Drive), 6.0f);
        bar->abStep();
        wendrel()->setFloatParameter(id(P::Drive), 12.0f);
    }
    // A new editor starts at state 0, but its first click swaps with the element's memory.
    auto bar = makeBar();
    EXPECT_EQ(bar->getABButton().getTooltip(), "Store Current State to Memory A");
    bar->abStep();
    EXPECT_FLOAT_EQ(value(P::Drive), 6.0f);
    EXPECT_EQ(bar->getMemoryState(), 1);

    // Neither the plug-in state nor a preset file carries the memory.
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    const std::string text = StateChunk::read(block.getData(), block.getSize()).text;
    EXPECT_NE(text.find("Drive=\"6\""), std::string::npos);
    EXPECT_EQ(text.find("ABFxState"), std::string::npos);
    ASSERT_TRUE(savePresetFile(*wendrel(), path("p.fxps")));
    EXPECT_FALSE(file("p.fxps").loadFileAsString().contains("ABFxState"));

    // Restoring the state builds a new element tree, without a memory.
    plugin.setStateInformation(block.getData(), int(block.getSize()));
    zeqtest::pumpUntil([&] { return wendrel() != nullptr && !memory().isSet; }, 2000);
    ASSERT_NE(wendrel(), nullptr);
    EXPECT_FALSE(memory().isSet);
}

TEST_F(ABToolBarTest, AMemoryThatIsNoStateRestoresNothing)
{
    auto bar = makeBar();
    for (const char* bad : {"not xml <", "<Other><Wendrel Mix=\"0.1\"/></Other>", "<Preset/>", ""})
    {
        wendrel()->setProperty(String(ABToolBar::memoryProperty), ElementProperty(String(bad)));
        wendrel()->setFloatParameter(id(P::Mix), 0.9f);
        bar->swapWithMemory();
        EXPECT_FLOAT_EQ(value(P::Mix), 0.9f) << bad;
        // The current settings are stored all the same.
        EXPECT_EQ(memory().value, bar->writeStateText()) << bad;
    }
    EXPECT_EQ(bar->writeStateText().toStdString().rfind("<Preset>\n    <Wendrel Name=\"Wendrel\"", 0), 0u);
}
