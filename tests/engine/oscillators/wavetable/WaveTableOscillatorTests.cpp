// The wavetable oscillator element: registration, load errors and tableChanged, the saved form
// with its legacy attributes and path fallbacks, the FM texts and the Stereo switch.
#include "../OscillatorTestSupport.h"
#include "WavetableTestSupport.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "utils/errors/Error.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

namespace
{

using namespace zeq;
using wavetabletest::Folder;

// Collects the errors its children report.
class ErrorRoot : public Element
{
public:
    ErrorRoot() : Element(String("Root"), String("")) {}
    // Takes over the error it is given: title and message are copied out before the delete,
    // because the strings go with the object.
    void reportError(Error* error) override
    {
        titles.push_back(error->getTitle().toStdString());
        messages.push_back(error->getMessage().toStdString());
        delete error;
    }
    std::vector<std::string> titles, messages;
};

struct Announcements
{
    std::vector<std::string> paths;
    void changed(WaveTableOscillator*, String& path) { paths.push_back(path.toStdString()); }
};

struct ChangeLog
{
    std::vector<unsigned> ids;
    void changed(const Element&, unsigned id) { ids.push_back(id); }
};

// The oscillator created by the registry, under a root that keeps what it reported.
std::pair<boost::shared_ptr<ErrorRoot>, WaveTableOscillator*> created()
{
    registerOscillatorTypes();
    auto root = boost::shared_ptr<ErrorRoot>(new ErrorRoot());
    Element* made = ElementRegistry::instance().create(String("WaveTableOscillator"));
    auto* oscillator = dynamic_cast<WaveTableOscillator*>(made);
    // The element was created before it had a parent, yet the tests expect the root to hold its
    // load error once this helper returns. Nothing here deletes the element, and callers keep the
    // root in scope for as long as they use the raw pointer.
    root->addChildElement(made);
    return {root, oscillator};
}

TEST(WaveTableOscillator, IsRegisteredAsAWavetableSynthesisOscillator)
{
    registerOscillatorTypes();
    const auto info = ElementRegistry::instance().findTypeInfo(String("WaveTableOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, String("Wavetable"));
    EXPECT_EQ(info->category, 3);
    EXPECT_EQ(info->subCategory, 1);
}

TEST(WaveTableOscillator, ARegistryOscillatorReportsItsMissingDefaultTable)
{
    auto [root, oscillator] = created();
    ASSERT_NE(oscillator, nullptr);
    EXPECT_FALSE(oscillator->isReady());
    ASSERT_EQ(root->titles.size(), 1u);
    EXPECT_EQ(root->titles[0], "Sample Not Found");
    EXPECT_EQ(root->messages[0], std::string("Couldn't load the file '") + WaveTableOscillator::defaultTablePath + "'");
    EXPECT_EQ(oscillator->getWavetablePath(), String(WaveTableOscillator::defaultTablePath));
}

TEST(WaveTableOscillator, ANonWavetableFileKeepsThePreviousTableAndStillAnnounces)
{
    Folder folder;
    auto [root, oscillator] = created();
    Announcements announced;
    oscillator->tableChanged.connect(&announced, &Announcements::changed);
    oscillator->loadWavetable(String("sine"));
    ASSERT_TRUE(oscillator->isReady());
    const MipMap* sine = oscillator->getMipMap().get();
    // The missing default table has already left one error in the root; without this the count
    // below would be 2.
    root->titles.clear();
    root->messages.clear();
    // 300 bytes of 0x55 lack the RIFF tag a WAV file opens with, so the file exists but its
    // content is refused.
    const std::string junk = folder.bytes("junk.wav", std::vector<std::uint8_t>(300, 0x55));
    oscillator->loadWavetable(String(junk));
    EXPECT_EQ(oscillator->getMipMap().get(), sine);
    ASSERT_EQ(root->titles.size(), 1u);
    EXPECT_EQ(root->titles[0], "File Format");
    EXPECT_EQ(root->messages[0], "Couldn't load the file '" + junk + "'. Invalid wavetable format");
    EXPECT_EQ(announced.paths, (std::vector<std::string>{"sine", junk}));
    // From here the path names the junk file while the map is still the sine. The two can
    // disagree, so isReady says nothing about the current path.
    EXPECT_EQ(oscillator->getWavetablePath(), String(junk));
}

TEST(WaveTableOscillator, OscillatorsOfOneTableShareItsMipMap)
{
    // Tables released by earlier tests are forgotten first, as the message thread would.
    MipMapFactory::instance().runReturnPass();
    WaveTableOscillator a(String("sine"));
    WaveTableOscillator b(String("sine"));
    ASSERT_TRUE(a.isReady());
    EXPECT_EQ(a.getMipMap().get(), b.getMipMap().get());
    EXPECT_EQ(a.getNumChannels(), 1u);
}

TEST(WaveTableOscillator, SettingThePathAloneLoadsNothing)
{
    WaveTableOscillator o(String("sine"));
    const MipMap* held = o.getMipMap().get();
    // Stores the text and leaves the table as it is; loadWavetable is the call that replaces it.
    // Code that sets the path this way has to load separately.
    o.setStringParameter(WaveTableOscillator::wavetablePathId(), String("elsewhere"));
    EXPECT_EQ(o.getWavetablePath(), String("elsewhere"));
    EXPECT_EQ(o.getMipMap().get(), held);
}

TEST(WaveTableOscillator, GenericIndexesAndTheLegacySymmetryName)
{
    WaveTableOscillator o(String("sine"));
    const unsigned b = Element::genericParameterId(0);
    EXPECT_EQ(o.toParameterId(b), WaveTableOscillator::startPhaseId());
    EXPECT_EQ(o.toParameterId(b + 1), WaveTableOscillator::distortionModeId());
    EXPECT_EQ(o.toParameterId(b + 7), WaveTableOscillator::stereoId());
    EXPECT_EQ(o.toParameterId(b + 22), WaveTableOscillator::aliasingToleranceId());
    // Index 22 still maps to a parameter, while 23 is one past the end and comes back unchanged,
    // which is how toParameterId treats an id it has no mapping for.
    EXPECT_EQ(o.toParameterId(b + 23), b + 23);
    EXPECT_EQ(o.getParameterIdByName("Symmetry"), WaveTableOscillator::distortionAmountId());
    EXPECT_EQ(o.getParameterIdByName("FMRatio"), WaveTableOscillator::fmRatioId());
    // The registration order fixes the ids.
    EXPECT_LT(WaveTableOscillator::wavetablePathId(), WaveTableOscillator::startPhaseId());
    EXPECT_LT(WaveTableOscillator::fmFreqMultiplierId(), WaveTableOscillator::aliasingToleranceId());
    // Generic index order is not id order: the amount's id comes directly before the mode's, but
    // index 0, just before the mode at index 1, is the start phase.
    EXPECT_EQ(WaveTableOscillator::distortionModeId(), WaveTableOscillator::distortionAmountId() + 1);
}

TEST(WaveTableOscillator, DefaultsOfANewOscillator)
{
    WaveTableOscillator o(String("sine"));
    EXPECT_EQ(o.getIntParameter(WaveTableOscillator::distortionModeId()), 3);
    // New oscillators start at 1 for the phase and stereo spread modes, but a saved element
    // without those attributes reads as 0. The two sets of defaults have to stay apart, or old
    // files would change their sound.
    EXPECT_EQ(o.getIntParameter(WaveTableOscillator::phaseSpreadId()), 1);
    EXPECT_EQ(o.getIntParameter(WaveTableOscillator::stereoSpreadModeId()), 1);
    EXPECT_EQ(o.getIntParameter(WaveTableOscillator::numOscsId()), 1);
    EXPECT_FLOAT_EQ(o.getFloatParameter(WaveTableOscillator::spreadId()), 0.1f);
    EXPECT_TRUE(o.getBoolParameter(WaveTableOscillator::fadeWaveIndexId()));
    EXPECT_FALSE(o.getBoolParameter(WaveTableOscillator::fadeMipMapId()));
    EXPECT_EQ(o.getIntParameter(WaveTableOscillator::fmFreqMultiplierId()), 3);
}

// ----- the saved form ----------------------------------------------------------------------------------

std::unique_ptr<WaveTableOscillator> read(const std::string& attributes, const std::string& baseFolder = "")
{
    registerOscillatorTypes();
    const std::string text = "<ZEQ4><WaveTableOscillator " + attributes + "/></ZEQ4>";
    tinyxml2::XMLDocument document;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // returns one.
    EXPECT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    // Starts with a loaded sine, so isReady is true before anything is read. A test that wants
    // proof of a load has to look at the path or the map's key too.
    auto o = std::make_unique<WaveTableOscillator>(String("sine"));
    XmlLoadContext context;
    context.baseFolder = Path(String(baseFolder.c_str()));
    o->readXml(*document.RootElement()->FirstChildElement(), context, 0);
    return o;
}

TEST(WaveTableOscillator, MissingSpreadModesReadAsTheirOldBehaviour)
{
    auto o = read("WavetablePath=\"sine\"");
    EXPECT_EQ(o->getIntParameter(WaveTableOscillator::phaseSpreadId()), 0);
    EXPECT_EQ(o->getIntParameter(WaveTableOscillator::detuneModeId()), 0);
    EXPECT_EQ(o->getIntParameter(WaveTableOscillator::stereoSpreadModeId()), 0);
    auto p = read("WavetablePath=\"sine\" PhaseSpread=\"2\" StereoSpreadMode=\"1\" DetuneMode=\"x\"");
    EXPECT_EQ(p->getIntParameter(WaveTableOscillator::phaseSpreadId()), 2);
    EXPECT_EQ(p->getIntParameter(WaveTableOscillator::stereoSpreadModeId()), 1);
    EXPECT_EQ(p->getIntParameter(WaveTableOscillator::detuneModeId()), 0);
}

TEST(WaveTableOscillator, SymmetryBecomesAPulseWidth)
{
    // Symmetry wins over the newer attributes beside it: the 0.9 and the mode 7 are dropped. The
    // amount is (symmetry + 1) / 2, so 0 gives 0.5 and -0.5 gives 0.25, and the mode becomes 0.
    auto o = read("WavetablePath=\"sine\" Symmetry=\"0\" PhaseDistortionAmount=\"0.9\" PhaseDistortionMode=\"7\"");
    EXPECT_FLOAT_EQ(o->getFloatParameter(WaveTableOscillator::distortionAmountId()), 0.5f);
    EXPECT_EQ(o->getIntParameter(WaveTableOscillator::distortionModeId()), 0);
    auto p = read("WavetablePath=\"sine\" Symmetry=\"-0.5\"");
    EXPECT_FLOAT_EQ(p->getFloatParameter(WaveTableOscillator::distortionAmountId()), 0.25f);
}

TEST(WaveTableOscillator, ARelativePathFindsItsFileUnderAnotherExtension)
{
    Folder folder;
    folder.mkdir("tables");
    const std::string aif = folder.path("tables/saw.aif");
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(aif.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr);
        const auto data = wavetabletest::saw(2048);
        sf_writef_float(out, data.data(), 2048);
        // Closing completes the file on disk, so it has to come before the oscillator reads it.
        sf_close(out);
    }
    auto o = read("WavetablePath=\"tables/saw\"", folder.path(""));
    EXPECT_EQ(o->getWavetablePath(), String(aif.c_str()));
    EXPECT_TRUE(o->isReady());
    // Rules out the sine that the helper loaded beforehand, which would also make isReady true.
    EXPECT_NE(o->getMipMap()->key, String("sine"));
}

TEST(WaveTableOscillator, AVolumeSavedWithItsPrefixIsFoundWithout)
{
    Folder folder;
    folder.mkdir("Bank/tables");
    folder.wav("Bank/tables/saw.wav", wavetabletest::saw(2048));
    VFSHolder& vfs = *VFSHolder::instance();
    // Mounted under its bare name, without the VV_ that the saved path carries, so the saved name
    // does not match as it stands. The holder is a shared instance, hence the unmount at the end,
    // before later tests see the volume.
    ASSERT_TRUE(vfs.mount(new Favorite(String("WtBank"), Path(String(folder.path("Bank").c_str())))));
    auto o = read("WavetablePath=\"$VV_WtBank/tables/saw.wav\"");
    EXPECT_EQ(o->getWavetablePath(), String("$WtBank/tables/saw.wav"));
    EXPECT_TRUE(o->isReady());
    vfs.unmount(vfs.findVolumeByName(String("WtBank")));
}

TEST(WaveTableOscillator, WritesItsPathRelativeAndCollectsItsFile)
{
    Folder folder;
    const std::string source = folder.wav("src/table.wav", wavetabletest::saw(2048));
    const std::string target = folder.mkdir("collected");
    WaveTableOscillator o(String(source.c_str()));
    ASSERT_TRUE(o.isReady());
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    // Makes the save copy the referenced file into targetFolder. Because relativeBase is that same
    // folder, src/table.wav is stored as ./table.wav and its old subfolder disappears.
    context.processReferencedFiles = true;
    context.targetFolder = Path(String(target.c_str()));
    context.storeRelative = true;
    context.relativeBase = Path(String(target.c_str()));
    o.writeXml(*root, context);
    const char* stored = root->FirstChildElement()->Attribute("WavetablePath");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored), "./table.wav");
    EXPECT_TRUE(juce::File(juce::String(target + "/table.wav")).existsAsFile());
    EXPECT_EQ(juce::File(juce::String(target + "/table.wav")).getSize(), juce::File(juce::String(source)).getSize());
    // Saving changes the oscillator too: its path now points to the copy.
    EXPECT_EQ(o.getWavetablePath(), String((target + "/table.wav").c_str()));
}

// ----- FM texts -----------------------------------------------------------------------------------------

struct RatioCase
{
    int mode;
    float value;
    const char* text;
};

class WaveTableFmRatioTexts : public ::testing::TestWithParam<RatioCase>
{
};

TEST_P(WaveTableFmRatioTexts, TheRatioTextFollowsItsMode)
{
    const RatioCase c = GetParam();
    WaveTableOscillator o(String("sine"));
    // formatFmRatio reads the mode from the oscillator, so it has to be set first; quantizeFmRatio
    // is static and takes the mode as an argument.
    o.setIntParameter(WaveTableOscillator::fmRatioModeId(), c.mode);
    EXPECT_EQ(o.formatFmRatio(c.value), String(c.text));
}

INSTANTIATE_TEST_SUITE_P(Modes, WaveTableFmRatioTexts,
                         ::testing::Values(RatioCase{1, 7.0f, "x 1"}, RatioCase{1, 12.0f, "x 2"},
                                           RatioCase{1, 19.1f, "x 3"}, RatioCase{1, -12.0f, "x 1/2"},
                                           RatioCase{0, 7.25f, "7.25 semi"}, RatioCase{2, 6.6f, "7 semi"},
                                           RatioCase{3, 17.0f, "1 oct"}, RatioCase{4, 8.0f, "7 semi"},
                                           RatioCase{4, -3.0f, "-5 semi"}, RatioCase{5, 7.0f, "5 semi"},
                                           RatioCase{6, 11.0f, "14 semi"}));

TEST(WaveTableOscillator, QuantisedRatios)
{
    EXPECT_FLOAT_EQ(WaveTableOscillator::quantizeFmRatio(7.0f, 1), 0.0f);
    EXPECT_FLOAT_EQ(WaveTableOscillator::quantizeFmRatio(19.1f, 1), static_cast<float>(12.0 * std::log2(3.0)));
    EXPECT_FLOAT_EQ(WaveTableOscillator::quantizeFmRatio(-13.0f, 4), -17.0f);
    EXPECT_FLOAT_EQ(WaveTableOscillator::quantizeFmRatio(3.3f, 0), 3.3f);
    EXPECT_EQ(WaveTableOscillator::formatFmRatioFine(-12.4f), String("-12 c"));
}

TEST(WaveTableOscillator, ChangingTheRatioModeAnnouncesTheRatio)
{
    WaveTableOscillator o(String("sine"));
    ChangeLog log;
    std::vector<unsigned>& ids = log.ids;
    o.getSignals().parameterChanged.connect(&log, &ChangeLog::changed);
    o.setIntParameter(WaveTableOscillator::fmRatioModeId(), 2);
    // The text of the ratio depends on the mode, so a listener has to hear about the ratio
    // although its own value was not set. The id is searched for, because the mode's own change
    // may be in the log as well.
    EXPECT_NE(std::find(ids.begin(), ids.end(), WaveTableOscillator::fmRatioId()), ids.end());
    ids.clear();
    o.setIntParameter(WaveTableOscillator::fmFreqMultiplierId(), 1);
    EXPECT_NE(std::find(ids.begin(), ids.end(), WaveTableOscillator::fmFreqId()), ids.end());
}

TEST(WaveTableOscillator, FmFrequencyTextsAndParsing)
{
    WaveTableOscillator o(String("sine"));
    const unsigned mult = WaveTableOscillator::fmFreqMultiplierId();
    // The text shows value * 10^multiplier in Hz: 0.5 * 1000 = 500 here, then 0.05 * 1, 2 * 10000
    // and 0.1 * 10000 below.
    o.setIntParameter(mult, 3);
    EXPECT_EQ(o.formatFmFreq(0.5f), String("500 Hz"));
    o.setIntParameter(mult, 0);
    EXPECT_EQ(o.formatFmFreq(0.05f), String("0.050 Hz"));
    EXPECT_EQ(o.formatFmFreq(5.0f), String("5.00 Hz"));
    o.setIntParameter(mult, 4);
    EXPECT_EQ(o.formatFmFreq(2.0f), String("20.0 kHz"));
    EXPECT_EQ(o.formatFmFreq(0.1f), String("1.00 kHz"));
    o.setIntParameter(mult, 2);
    float v = 0.0f;
    // Parsing goes the other way and divides by the 100 of multiplier 2: 2000 / 100 = 20 and 50 /
    // 100 = 0.5. A bare number counts as Hz, so 150 gives 1.5.
    ASSERT_TRUE(o.parseFmFreq(String("2 kHz"), v));
    EXPECT_FLOAT_EQ(v, 20.0f);
    ASSERT_TRUE(o.parseFmFreq(String("50 Hz"), v));
    EXPECT_FLOAT_EQ(v, 0.5f);
    ASSERT_TRUE(o.parseFmFreq(String("150"), v));
    EXPECT_FLOAT_EQ(v, 1.5f);
    EXPECT_FALSE(o.parseFmFreq(String("fast"), v));
    // Through the parameter's own text conversions.
    const auto& d = ParameterRegistry::instance().findFloat(WaveTableOscillator::fmFreqId());
    // The conversion needs the oscillator, since the multiplier, still 2 here, belongs to it: 0.5
    // * 100 = 50 Hz.
    EXPECT_EQ(d.valueToText(&o, 0.5f), String("50.0 Hz"));
}

TEST(WaveTableOscillator, NamedValuesHaveTextsInsideTheirRangeOnly)
{
    WaveTableOscillator o(String("sine"));
    const auto& mode = ParameterRegistry::instance().findInt(WaveTableOscillator::distortionModeId());
    // 9 is the last named mode; one past it gives an empty text and not a lookup beyond the names.
    EXPECT_EQ(mode.valueToText(&o, 9), String("ResoForm"));
    EXPECT_EQ(mode.valueToText(&o, 10), String(""));
    const auto& spread = ParameterRegistry::instance().findInt(WaveTableOscillator::phaseSpreadId());
    EXPECT_EQ(spread.valueToText(&o, 1), String("Exponential"));
}

// ----- Stereo in a keygroup -----------------------------------------------------------------------------

TEST(WaveTableOscillator, SwitchingStereoInAPlayingKeygroupEndsItsVoices)
{
    constexpr unsigned block = 64;
    Program program;
    auto* layer = new Layer(String(""));
    program.addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* wave = new WaveTableOscillator(String("sine"));
    keygroup->setOscillator(wave);
    program.initialize();
    std::vector<float> left(block), right(block);
    float* pointers[2] = {left.data(), right.data()};
    Bus out(Bus::mainOut, 2, block, pointers);
    program.setBus(0, &out);
    program.prepareTree(48000.0f, static_cast<int>(block));
    RenderContext context;
    context.setSampleRate(48000.0f);
    const auto render = [&](bool noteOn)
    {
        // The list takes its memory from the context's block arena, so a fresh one is made for
        // every block and none is kept for the next.
        EngineEventList events(context.getBlockArena());
        if (noteOn)
            events.push_back(fromMidi(0, NoteOnEvent, -1, -1, 60, 100));
        program.handleEventBlock(context, events, block);
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program.render(context, block);
        context.endBlock(block);
    };
    render(true);
    render(false);
    ASSERT_EQ(layer->getActiveVoiceCount(), 1u);
    ASSERT_EQ(wave->getBus(0)->getChannelCount(), 1u);
    // The channel count changes at once, and the playing voice was started for one channel. It
    // therefore ends inside this call, before another block is rendered, and the next note-on
    // starts a voice for two.
    wave->setBoolParameter(WaveTableOscillator::stereoId(), true);
    EXPECT_EQ(layer->getActiveVoiceCount(), 0u);
    EXPECT_EQ(wave->getBus(0)->getChannelCount(), 2u);
    render(true);
    render(false);
    EXPECT_EQ(layer->getActiveVoiceCount(), 1u);
    // out is declared after program and so is destroyed first; detaching it keeps the program from
    // holding a dead bus during its own destruction.
    program.setBus(0, nullptr);
}

} // namespace
