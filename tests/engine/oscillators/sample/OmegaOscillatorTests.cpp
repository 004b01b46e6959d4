/*
 * Plays generated tone files through the time-stretch player and checks its registration,
 * parameters, analysis, voices and saved form. A typical test makes a Folder, loads a tone with
 * playerOf, and then either drives voice states by hand through Note or lets the voice harness
 * play whole notes. Loading yields an analysis record that the player shares with its voice pool,
 * and many checks compare record pointers to tell a kept analysis from a new one. Another sign is
 * the flux of the onsets, which is filled by analysing and empty when the record was read from the
 * file.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/sample/OmegaOscillator.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/omega/OmegaVoice.h"
#include "engine/samples/SampleEditor.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"
#include "support/VoiceHarness.h"
#include "utils/render/RenderContext.h"
#include "utils/signals/AsyncSignal.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

// The tones are written and the players prepared at this one rate, so positions and lengths can be
// stated in file frames without conversion.
constexpr int fileRate = 48000;

// The second partial changes sign in channels after the first, so a stereo file has two different
// sides. The sum stays within 0.4 and so fits 16 bit words without clipping.
bool writeTone(const std::string& path, int frames, int channels = 1, bool floatWords = true)
{
    const auto data = zeqtest::framesOf(channels, frames,
                                        [](int c, int i)
                                        {
                                            return static_cast<float>(
                                                0.3 * std::sin(2.0 * M_PI * 240.0 * i / fileRate) +
                                                0.1 * std::sin(2.0 * M_PI * 480.0 * i / fileRate) * (c == 0 ? 1 : -1));
                                        });
    return zeqtest::writeSoundFile(path, channels, data, fileRate,
                                   SF_FORMAT_WAV | (floatWords ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16));
}

// Making a Folder also registers the oscillator types. Declare it before the players, so that they
// are destroyed first and the files go last.
struct Folder
{
    Folder() : folder(test::makeUniqueTempFolder("zeq-stretch")) { registerOscillatorTypes(); }
    ~Folder() { folder.deleteRecursively(); }
    std::string path(const std::string& name) const { return folder.getFullPathName().toStdString() + "/" + name; }
    std::string tone(const std::string& name, int frames, int channels = 1, bool floatWords = true)
    {
        const std::string p = path(name);
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(writeTone(p, frames, channels, floatWords));
        return p;
    }
    juce::File folder;
};

// Prepares the player before loading. The result is not always ready to play: a file that does not
// exist gives a player whose isReady is false, which callers check.
std::unique_ptr<OmegaOscillator> playerOf(const std::string& file)
{
    auto player = std::make_unique<OmegaOscillator>();
    player->prepareTree(static_cast<float>(fileRate), 256);
    player->loadSample(String(file.c_str()));
    return player;
}

// A voice state of the player, driven by hand: trigger, pitch, render.
struct Note
{
    explicit Note(OmegaOscillator& p) : player(p)
    {
        // Done before the copy, so that the new state starts from the values last set on the
        // player.
        player.applyPendingToPrototype();
        state = std::make_unique<OmegaOscillatorState>(*static_cast<OmegaOscillatorState*>(player.getPrototypeState()));
    }
    // May be called again on the same Note, which triggers the same state anew, as the retrigger
    // test does.
    void start()
    {
        player.triggerState(*state, context);
        player.setPitch(*state, context, 60.0f);
    }
    // Returns the frames the player made, which is 0 once the note has finished or when it never
    // got an engine voice.
    unsigned render(unsigned frames)
    {
        std::vector<float> left(frames), right(frames);
        float* outputs[] = {left.data(), right.data()};
        const unsigned made = player.render(context, *state, frames, outputs);
        for (float v : left)
            EXPECT_TRUE(std::isfinite(v));
        return made;
    }
    // Has meaning only after a start that was lent an engine voice.
    std::int32_t position() const { return player.getEngine()->getPosition(state->voice); }

    // Held by reference, so the player has to outlive its notes.
    OmegaOscillator& player;
    RenderContext context;
    // Destroying the state gives its engine voice back to the pool, which is why the tests use
    // scopes to end notes.
    std::unique_ptr<OmegaOscillatorState> state;
};

} // namespace

TEST(OmegaOscillatorElement, IsRegisteredAsTheStretchPlayer)
{
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("OmegaOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Stretch");
    EXPECT_EQ(info->category, 3);
    EXPECT_EQ(info->subCategory, 0);
    EXPECT_FALSE(info->hidden);
    EXPECT_TRUE(info->extraFlag);
    // Two keys lead to the same class, and an element made under either one reports the same type
    // name.
    for (const char* key : {"OmegaOscillator", "GranularPlayer"})
    {
        std::unique_ptr<Element> made(ElementRegistry::instance().create(String(key)));
        auto* player = dynamic_cast<OmegaOscillator*>(made.get());
        ASSERT_NE(player, nullptr) << key;
        EXPECT_EQ(player->getTypeName(), "OmegaOscillator");
        EXPECT_EQ(player->getDisplayType(), "Stretch");
        EXPECT_FALSE(player->isReady());
    }
}

TEST(OmegaOscillatorElement, NineParametersWithTheirGenericMap)
{
    OmegaOscillator player;
    // The order of the generic ids, which is not the order of registration: legato comes last here
    // but is registered before the window length.
    const unsigned order[] = {OmegaOscillator::syncToHostId(),       OmegaOscillator::tempoId(),
                              OmegaOscillator::tempoMultiplicatorId(), OmegaOscillator::fineTempoMultiplicatorId(),
                              OmegaOscillator::sampleStartId(),      OmegaOscillator::soloModeId(),
                              OmegaOscillator::adaptiveWindowMillisId(), OmegaOscillator::transientSensitivityId(),
                              OmegaOscillator::legatoId()};
    for (unsigned k = 0; k < 9; ++k)
        EXPECT_EQ(player.toParameterId(Element::genericParameterId(k)), order[k]) << k;
    // An index past the nine mapped ones comes back unchanged.
    EXPECT_EQ(player.toParameterId(Element::genericParameterId(9)), Element::genericParameterId(9));
    // Registration order follows the table.
    EXPECT_LT(OmegaOscillator::syncToHostId(), OmegaOscillator::tempoId());
    EXPECT_LT(OmegaOscillator::soloModeId(), OmegaOscillator::legatoId());
    EXPECT_LT(OmegaOscillator::legatoId(), OmegaOscillator::adaptiveWindowMillisId());

    const ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.findBool(OmegaOscillator::syncToHostId()).flags, 0x1A);
    EXPECT_EQ(registry.findBool(OmegaOscillator::syncToHostId()).valueToText(&player, true), "tempo");
    EXPECT_EQ(registry.findBool(OmegaOscillator::syncToHostId()).valueToText(&player, false), "off");
    EXPECT_EQ(registry.findFloat(OmegaOscillator::tempoId()).defaultValue, 120.0f);
    EXPECT_EQ(registry.findFloat(OmegaOscillator::tempoMultiplicatorId()).flags, 0x38);
    EXPECT_EQ(registry.findBool(OmegaOscillator::soloModeId()).flags, 0x9A);
    EXPECT_EQ(registry.findFloat(OmegaOscillator::adaptiveWindowMillisId()).flags, 0x9A);
    EXPECT_EQ(registry.findFloat(OmegaOscillator::adaptiveWindowMillisId()).displayName, "Grain Size");
    EXPECT_EQ(registry.findFloat(OmegaOscillator::transientSensitivityId()).displayName, "Transient Sens.");
    // The field behind "Tempo" starts at 0: no tempo until a sample brings one.
    EXPECT_EQ(player.getTempo(), 0.0f);
    // The capability answers: the loop and the release choice are followed.
    const HandleSamplePlaybackOptions& options = player;
    EXPECT_FALSE(options.followsStart());
    EXPECT_FALSE(options.followsStop());
    EXPECT_TRUE(options.followsLoop());
    EXPECT_FALSE(options.followsCrossfade());
    EXPECT_FALSE(options.followsDirection());
    EXPECT_TRUE(options.followsRelease());
}

// Stretch is the sample's tempo over the host's, divided by the speed factor. 100 against 120
// gives 0.8333, and multipliers of 2 and 0.25 make a factor of 2.5, so 100 / 300 = 0.3333. Without
// sync, or with a sample tempo of 0, both tempi drop out and 1 / 2.5 = 0.4 is left.
TEST(OmegaOscillatorElement, StretchFromTheTempi)
{
    OmegaOscillator player;
    OmegaOscillatorState state(&player);
    player.setTempo(100.0f);
    EXPECT_NEAR(player.stretchFor(state, 120.0f), 0.8333f, 1e-4f);
    state.tempoMultiplicator = 2.0f;
    state.fineTempoMultiplicator = 0.25f;
    EXPECT_NEAR(player.stretchFor(state, 120.0f), 100.0f / (120.0f * 2.5f), 1e-6f);
    // No host tempo counts as 120.
    EXPECT_NEAR(player.stretchFor(state, 0.0f), 100.0f / (120.0f * 2.5f), 1e-6f);
    player.setSyncToHost(false);
    EXPECT_NEAR(player.stretchFor(state, 90.0f), 1.0f / 2.5f, 1e-6f);
    player.setSyncToHost(true);
    player.setTempo(0.0f);
    EXPECT_NEAR(player.stretchFor(state, 90.0f), 1.0f / 2.5f, 1e-6f);
}

TEST(OmegaOscillatorElement, LoadsAnalysesAndResolvesTheStop)
{
    Folder folder;
    const std::string file = folder.tone("plain.wav", 24000);
    auto player = std::make_unique<OmegaOscillator>();
    // The player has to use its own options here, or the stop set on the next line would not be
    // the one resolved.
    player->followsSample = false;
    // A negative stop counts back from the end of the sample: -1000 in a sample of 24000 frames
    // becomes 23000 on loading.
    player->playbackOptions.end = static_cast<std::uint32_t>(-1000);
    player->prepareTree(static_cast<float>(fileRate), 256);
    player->loadSample(String(file.c_str()));
    ASSERT_TRUE(player->isReady());
    ASSERT_NE(player->getAnalysis(), nullptr);
    EXPECT_FALSE(player->getAnalysis()->onsets.flux.empty()); // analysed, not read
    EXPECT_EQ(player->playbackOptions.end, 23000u);
    EXPECT_EQ(player->getVoicePool().size(), static_cast<std::size_t>(Layer::defaultPolyphony));
    // The sample keeps the analysis weakly and writes its chunk before the slice blob.
    MemorySample* memory = player->getSampleRef()->getMemorySample();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->getOmegaAnalysis().lock(), player->getAnalysis());
    EXPECT_FALSE(memory->info.zozuDozFirst);
    EXPECT_TRUE(player->releasesOnNoteOff());
    // A loop that exists but is marked as not played turns the release at note off away; no loop
    // at all, or a forward loop, keeps it.
    player->playbackOptions.hasLoop = true;
    player->playbackOptions.loop.mode = SampleLoop::notPlayed;
    EXPECT_FALSE(player->releasesOnNoteOff());
    player->playbackOptions.loop.mode = SampleLoop::forward;
    EXPECT_TRUE(player->releasesOnNoteOff());

    auto missing = playerOf(folder.path("absent.wav"));
    EXPECT_FALSE(missing->isReady());
}

TEST(OmegaOscillatorElement, AStoredAnalysisIsReusedOnlyWithTheSameSettings)
{
    Folder folder;
    const std::string file = folder.tone("source.wav", 30000);
    const std::string saved = folder.path("saved.wav");
    {
        auto player = playerOf(file);
        ASSERT_TRUE(player->isReady());
        // Set after loading, so the record that is saved must carry the new tempo and not the one
        // it was analysed with.
        player->setTempo(97.0f);
        ASSERT_TRUE(player->saveSample(String(saved.c_str())));
        EXPECT_EQ(player->getAnalysis()->settings.tempo, 97.0f);
    }
    {
        auto same = playerOf(saved);
        ASSERT_TRUE(same->isReady());
        // Read from the stored block: the flux is not stored.
        EXPECT_TRUE(same->getAnalysis()->onsets.flux.empty());
        EXPECT_EQ(same->getTempo(), 97.0f);
    }
    // Each variant changes one of the three settings that shape the analysis, before the load, and
    // that alone must make the stored record unusable.
    for (int variant = 0; variant < 3; ++variant)
    {
        auto other = std::make_unique<OmegaOscillator>();
        if (variant == 0)
            other->setSoloMode(true);
        else if (variant == 1)
            other->setAdaptiveWindowMillis(50.0f);
        else
            other->setTransientSensitivity(2.0f);
        other->prepareTree(static_cast<float>(fileRate), 256);
        other->loadSample(String(saved.c_str()));
        ASSERT_TRUE(other->isReady()) << variant;
        EXPECT_FALSE(other->getAnalysis()->onsets.flux.empty()) << variant;
    }
    {
        // A block that does not fit the sample exactly is refused and the sample analysed again.
        auto same = playerOf(saved);
        MemorySample* memory = same->getSampleRef()->getMemorySample();
        // One extra byte breaks the exact fit. The player called same stays alive meanwhile and
        // holds the altered sample for the second load to find.
        memory->info.omegaData.push_back(0);
        auto again = std::make_unique<OmegaOscillator>();
        again->prepareTree(static_cast<float>(fileRate), 256);
        again->loadSample(String(saved.c_str())); // the pool shares the sample in memory
        ASSERT_TRUE(again->isReady());
        EXPECT_FALSE(again->getAnalysis()->onsets.flux.empty());
    }
}

TEST(OmegaOscillatorElement, ChangingAnAnalysisSettingAnalysesAgain)
{
    Folder folder;
    auto player = playerOf(folder.tone("tone.wav", 20000));
    ASSERT_TRUE(player->isReady());
    // Holding the old record keeps its memory in use, so a new record cannot turn up at the same
    // address and look unchanged.
    const auto before = player->getAnalysis();
    // Set by hand so that the new analysis can be seen to clear it.
    player->getSampleRef()->getMemorySample()->info.zozuDozFirst = true;
    player->setBoolParameter(OmegaOscillator::soloModeId(), true);
    ASSERT_NE(player->getAnalysis(), nullptr);
    EXPECT_NE(player->getAnalysis(), before);
    EXPECT_TRUE(player->getAnalysis()->settings.solo);
    EXPECT_FALSE(player->getSampleRef()->getMemorySample()->info.zozuDozFirst);
    const auto solo = player->getAnalysis();
    player->setBoolParameter(OmegaOscillator::soloModeId(), true);
    EXPECT_EQ(player->getAnalysis(), solo); // same settings: kept
    // The pool must follow the swap as well, or new voices would be lent with the old record.
    EXPECT_EQ(player->getVoicePool().getRecord(), solo.get());
}

// Forty blocks of 256 are 10240 frames, so the first note is well past frame 8000 when the second
// begins. It has to be sounding still at that moment, because the position is taken over only
// while a voice is active.
TEST(OmegaOscillatorElement, LegatoContinuesFromTheLastPosition)
{
    Folder folder;
    auto player = playerOf(folder.tone("legato.wav", 48000));
    ASSERT_TRUE(player->isReady());
    player->setLegato(true);
    {
        Note first(*player);
        first.start();
        EXPECT_EQ(first.position(), 0);
        for (int b = 0; b < 40; ++b)
            EXPECT_EQ(first.render(256), 256u);
        const std::int32_t reached = player->getLastPosition();
        EXPECT_GT(reached, 8000);
        Note second(*player);
        second.start();
        EXPECT_EQ(second.position(), reached);
        EXPECT_EQ(player->getActiveVoiceCount(), 2);
    }
    EXPECT_EQ(player->getActiveVoiceCount(), 0);
    // No voice sounding: a new note starts at "SampleStart".
    player->setFloatParameter(OmegaOscillator::sampleStartId(), 0.5f);
    Note third(*player);
    third.start();
    // Half of the 48000 frames. Legato is still on, but both earlier notes have ended.
    EXPECT_EQ(third.position(), 24000);
    player->setLegato(false);
    // Moves the third note 2560 frames on, so a fourth note that wrongly took over its position
    // would not start at 24000.
    for (int b = 0; b < 10; ++b)
        third.render(256);
    Note fourth(*player);
    fourth.start();
    EXPECT_EQ(fourth.position(), 24000);
}

// 1000 ms are 48000 frames in a sample of 10000. Such a start falls back to frame 0 and is not
// held at the last frame, where the note would end at once.
TEST(OmegaOscillatorElement, AStartBeyondTheSampleStartsAtFrameZero)
{
    Folder folder;
    auto player = playerOf(folder.tone("short.wav", 10000));
    ASSERT_TRUE(player->isReady());
    player->setFloatParameter(SamplePlayer::sampleStartMillisecondId(), 1000.0f); // 48000 frames in
    Note note(*player);
    note.start();
    EXPECT_EQ(note.position(), 0);
    EXPECT_EQ(note.render(256), 256u);
}

TEST(OmegaOscillatorElement, OneEngineVoicePerStateOverManyRetriggers)
{
    Folder folder;
    auto player = playerOf(folder.tone("retrigger.wav", 20000));
    ASSERT_TRUE(player->isReady());
    Note note(*player);
    for (int i = 0; i < 500; ++i)
    {
        note.start();
        ASSERT_NE(note.state->voice, nullptr);
        // Triggering again must reuse the voice or give it back first; one voice lost per start
        // would soon drain the pool.
        EXPECT_EQ(player->getVoicePool().lentCount(), 1u);
        if (i % 50 == 0)
            note.render(300);
    }
    EXPECT_EQ(player->getActiveVoiceCount(), 1);
    // More notes than voices: the ones without an engine voice stay silent and finish.
    std::vector<std::unique_ptr<Note>> crowd;
    // The earlier note still holds one voice, so of these size + 3 notes only size - 1 get one and
    // the last four go without.
    for (std::size_t i = 0; i < player->getVoicePool().size() + 3; ++i)
    {
        crowd.push_back(std::make_unique<Note>(*player));
        crowd.back()->start();
    }
    EXPECT_EQ(player->getVoicePool().lentCount(), player->getVoicePool().size());
    EXPECT_TRUE(crowd.back()->state->isFinished());
    EXPECT_EQ(crowd.back()->render(64), 0u);
    crowd.clear();
    // Clearing the crowd returns its voices; the one left belongs to the note made first.
    EXPECT_EQ(player->getVoicePool().lentCount(), 1u);
}

TEST(OmegaOscillatorElement, AnEngineVoiceLentAgainPlaysEachNoteAsTheFirst)
{
    // The pool lends the same engine voice to one note after another: none may start from what
    // the one before left scheduled (it went silent for as long as that note had played).
    Folder folder;
    auto player = playerOf(folder.tone("again.wav", 40000, 2));
    ASSERT_TRUE(player->isReady());
    player->setBoolParameter(OmegaOscillator::syncToHostId(), false);
    // Without sync the stretch is 1 / 0.7, about 1.43, so the 40000 frames last some 57000 and
    // none of the notes below reaches the end.
    player->setFloatParameter(OmegaOscillator::tempoMultiplicatorId(), 0.7f);
    std::vector<float> first;
    for (int n = 0; n < 4; ++n)
    {
        // Made inside the loop, so the voice is back in the pool before the next note asks for
        // one.
        Note note(*player);
        note.start();
        ASSERT_NE(note.state->voice, nullptr);
        std::vector<float> out;
        std::vector<float> left(1500), right(1500);
        float* outputs[] = {left.data(), right.data()};
        // Each note longer than the last: a shorter one would hide the fault behind the first.
        for (int block = 0; block < 4 + 2 * n; ++block)
        {
            ASSERT_EQ(player->render(note.context, *note.state, 1500, outputs), 1500u);
            out.insert(out.end(), left.begin(), left.end());
        }
        if (n == 0)
        {
            first = out;
            EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.2f);
            continue;
        }
        // Only the length of the first note, 6000 frames, is compared; later notes run for 9000,
        // 12000 and 15000. The comparison is by bits, and the earliest differing frame is kept for
        // the message.
        std::size_t differing = 0, at = first.size();
        for (std::size_t i = 0; i < first.size(); ++i)
            if (std::memcmp(&first[i], &out[i], sizeof(float)) != 0)
            {
                at = std::min(at, i);
                ++differing;
            }
        EXPECT_EQ(differing, 0u) << "note " << n << ": first at frame " << at;
    }
    EXPECT_EQ(player->getVoicePool().lentCount(), 0u);
}

// The 12000 frames at twice the length should end near frame 24000, with a tolerance of little
// more than one span of 256. The limit of 60000 frames stops the run if the note never ends.
TEST(OmegaOscillatorElement, ANoteEndsAtTheStopThroughTheHarness)
{
    Folder folder;
    auto player = playerOf(folder.tone("harness.wav", 12000, 2, false));
    ASSERT_TRUE(player->isReady());
    player->setBoolParameter(OmegaOscillator::syncToHostId(), false);
    player->setFloatParameter(OmegaOscillator::tempoMultiplicatorId(), 0.5f); // S = 2
    zeqtest::VoiceScript script;
    script.span = 256;
    script.maxFrames = 60000;
    zeqtest::VoiceHarness harness(static_cast<float>(fileRate));
    const zeqtest::VoiceRun run = harness.playDirect(*player, script);
    ASSERT_TRUE(run.finished);
    std::printf("12000 frames at S = 2 finished after %llu frames\n",
                static_cast<unsigned long long>(run.finishedAt));
    EXPECT_NEAR(static_cast<double>(run.finishedAt), 24000.0, 300.0);
    EXPECT_GT(run.peak(0), 0.2f);
    EXPECT_GT(run.peak(1), 0.2f);
}

// Writes the stretched sample to a file, whose length must be exact: 20000 * 1.25 = 25000 frames.
// Channels and rate stay those of the source.
TEST(OmegaOscillatorElement, RenderStretchedSampleWritesTheStretchedLength)
{
    Folder folder;
    auto player = playerOf(folder.tone("render.wav", 20000, 2));
    ASSERT_TRUE(player->isReady());
    player->setBoolParameter(OmegaOscillator::syncToHostId(), false);
    player->setFloatParameter(OmegaOscillator::tempoMultiplicatorId(), 0.8f); // S = 1.25
    const std::string out = folder.path("stretched.wav");
    ASSERT_TRUE(player->renderStretchedSample(String(out.c_str())));
    SF_INFO info{};
    SNDFILE* in = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(info.frames, 25000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, fileRate);
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(in, frames.data(), info.frames);
    sf_close(in);
    float peak = 0.0f;
    for (float v : frames)
    {
        // Checked for every value, because std::max could pass over a NaN and leave the peak
        // looking normal.
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 1.0f);
}

TEST(OmegaOscillatorElement, AnEditEndsTheVoicesAndAnalysesAfresh)
{
    Folder folder;
    auto player = playerOf(folder.tone("edit.wav", 30000));
    ASSERT_TRUE(player->isReady());
    // With options of its own the player has to move start and stop itself when frames before them
    // go.
    player->followsSample = false;
    player->playbackOptions.start = 20000;
    player->playbackOptions.end = 30000;
    const auto before = player->getAnalysis();
    Note note(*player);
    note.start();
    note.render(256);
    // Removes the 5000 frames from 1000 to 6000. They lie before the start, so start, stop and
    // length all drop by 5000: 20000 to 15000, and 30000 to 25000 for the other two.
    ASSERT_TRUE(SampleEditor::instance().createCommand(player->getSampleRef(), SampleEditor::deleteCommand, 1000, 6000));
    ASSERT_NE(player->getAnalysis(), nullptr);
    EXPECT_NE(player->getAnalysis(), before);
    EXPECT_EQ(player->getAnalysis()->source.frameCount, 25000u);
    EXPECT_EQ(player->playbackOptions.start, 15000u);
    EXPECT_EQ(player->playbackOptions.end, 25000u);
    // The note began before the edit: it stops rather than read frames that moved.
    EXPECT_EQ(note.render(256), 0u);
    EXPECT_TRUE(note.state->isFinished());
    // A fresh note shows that the player itself goes on working after the edit and that only the
    // old voice was ended.
    Note after(*player);
    after.start();
    EXPECT_EQ(after.render(256), 256u);
}

namespace
{

// Writes the player to XML, parses that text again and reads it into a new player. The text is
// handed back too, so a test can check what was written as well as what was read.
std::unique_ptr<OmegaOscillator> roundTrip(OmegaOscillator& player, std::string& text)
{
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("Root");
    out.InsertEndChild(root);
    XmlSaveContext save;
    player.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    out.Print(&printer);
    text = printer.CStr();
    tinyxml2::XMLDocument in;
    in.Parse(printer.CStr());
    auto again = std::make_unique<OmegaOscillator>();
    // Prepared before reading, the same order as in playerOf, as reading also brings the sample
    // back.
    again->prepareTree(static_cast<float>(fileRate), 256);
    XmlLoadContext load;
    tinyxml2::XMLElement* node = in.RootElement()->FirstChildElement("OmegaOscillator");
    EXPECT_NE(node, nullptr);
    // A missing node is recorded above, and the player then comes back unread instead of reading
    // through a null pointer.
    if (node != nullptr)
        again->readXml(*node, load, 0);
    return again;
}

} // namespace

// Uses values other than the defaults, so a setting lost on the way cannot pass unnoticed.
TEST(OmegaOscillatorElement, XmlKeepsTheOptionsAndTheSettings)
{
    Folder folder;
    auto player = playerOf(folder.tone("xml.wav", 20000));
    ASSERT_TRUE(player->isReady());
    player->followsSample = false;
    player->playbackOptions.start = 100;
    player->playbackOptions.end = 15000;
    player->playbackOptions.hasLoop = true;
    player->playbackOptions.loop = SampleLoop(SampleLoop::forward, 2000, 9000);
    player->setFloatParameter(OmegaOscillator::adaptiveWindowMillisId(), 55.0f);
    player->setBoolParameter(OmegaOscillator::legatoId(), true);
    std::string text;
    auto again = roundTrip(*player, text);
    EXPECT_NE(text.find("PlaybackOptions"), std::string::npos) << text;
    EXPECT_NE(text.find("AdaptiveWindowMillis"), std::string::npos) << text;
    EXPECT_FALSE(again->followsSample);
    EXPECT_EQ(again->playbackOptions.start, 100u);
    EXPECT_EQ(again->playbackOptions.end, 15000u);
    EXPECT_TRUE(again->playbackOptions.hasLoop);
    EXPECT_EQ(again->playbackOptions.loop.start, 2000u);
    EXPECT_EQ(again->playbackOptions.loop.end, 9000u);
    EXPECT_EQ(again->getAdaptiveWindowMillis(), 55.0f);
    EXPECT_TRUE(again->getLegato());
    ASSERT_TRUE(again->isReady());
    // The parameter alone is not enough: the analysis made on reading has to have used the stored
    // window length.
    EXPECT_EQ(again->getAnalysis()->settings.windowMillis, 55.0f);

    // Options that follow the sample are not written, and read back still following it.
    auto plain = playerOf(folder.tone("plain-xml.wav", 20000));
    // Overwrites text, so the search below sees only this second player.
    auto back = roundTrip(*plain, text);
    EXPECT_EQ(text.find("PlaybackOptions"), std::string::npos) << text;
    EXPECT_TRUE(back->followsSample);
}

namespace
{

// One way to change a setting: name selects the parameter, and queued selects the change calls
// over the set calls, which act at once.
struct AnalysisEdit
{
    const char* name;
    bool queued;
};

// Runs the channel's timer callback by hand, so that waiting notices arrive at a known point
// between blocks. With no channel there is nothing to deliver.
void deliverNotices()
{
    using Notices = AsyncSignal<const Element&, unsigned>::Channel;
    if (Notices* notices = Notices::getInstance())
        notices->timerCallback();
}

// Takes the largest magnitude over the channels from begin up to but not including end. An end
// past the recording is cut to its length, and an empty range gives 0.
float peakOf(const zeqtest::VoiceRun& run, std::uint64_t begin, std::uint64_t end)
{
    float peak = 0.0f;
    for (const auto& channel : run.channels)
        for (std::uint64_t i = begin; i < std::min<std::uint64_t>(end, channel.size()); ++i)
            peak = std::max(peak, std::fabs(channel[i]));
    return peak;
}

} // namespace

TEST(OmegaOscillatorElement, AnAnalysisSettingChangedUnderAHeldChordKeepsItSounding)
{
    // A chord of three notes held while a setting that shapes the analysis changes, queued (host
    // automation, applied on the audio thread) or set at once from the editing thread: no voice
    // ends, the chord keeps its level, and the new analysis is in place once the change is applied.
    Folder folder;
    const std::string file = folder.tone("chord.wav", 2 * fileRate, 2);
    // Frame 24064. It has to stay a multiple of the span, because the change is made only when a
    // span begins at exactly this frame.
    constexpr std::uint64_t editAt = 256 * 94; // about half a second in, at a block's start
    for (const AnalysisEdit edit : {AnalysisEdit{"SoloMode", true}, AnalysisEdit{"AdaptiveWindowMillis", true},
                                    AnalysisEdit{"TransientSensitivity", true}, AnalysisEdit{"SoloMode", false},
                                    AnalysisEdit{"AdaptiveWindowMillis", false},
                                    AnalysisEdit{"TransientSensitivity", false}})
    {
        const std::string where = std::string(edit.name) + (edit.queued ? ", queued" : ", at once");
        // Not deleted here: the player is handed to the harness's program and is looked at again
        // after the run, while the harness still exists.
        auto* player = new OmegaOscillator();
        player->loadSample(String(file.c_str()));
        const auto change = [&]
        {
            const std::string name = edit.name;
            const unsigned id = name == "SoloMode"               ? OmegaOscillator::soloModeId()
                                : name == "AdaptiveWindowMillis" ? OmegaOscillator::adaptiveWindowMillisId()
                                                                 : OmegaOscillator::transientSensitivityId();
            const float value = name == "AdaptiveWindowMillis" ? 80.0f : 5.0f;
            if (name == "SoloMode" && edit.queued)
                player->changeBoolParameter(id, true, true);
            else if (name == "SoloMode")
                player->setBoolParameter(id, true);
            else if (edit.queued)
                player->changeFloatParameter(id, value, true);
            else
                player->setFloatParameter(id, value);
        };
        // Looks at the settings of the analysis in use and not at the parameter, so it turns true
        // only once the new record has been swapped in.
        const auto applied = [&]
        {
            const auto record = player->getAnalysis();
            if (record == nullptr)
                return false;
            const std::string name = edit.name;
            if (name == "SoloMode")
                return record->settings.solo;
            if (name == "AdaptiveWindowMillis")
                return record->settings.windowMillis == 80.0f;
            return record->settings.transientSensitivity == 5.0f;
        };
        zeqtest::VoiceScript script;
        script.note = 60;
        script.more = {{64, 100, 0}, {67, 100, 0}};
        script.span = 256;
        // One second of a tone that lasts two, so no note can end by reaching the stop.
        script.maxFrames = fileRate;
        // The run keeps its full length even if the voices end early, and the level measured after
        // the change would then show the loss.
        script.stopWhenFinished = false;
        script.beforeSpan = [&](std::uint64_t frame)
        {
            if (frame == editAt)
                change();
            else if (frame > editAt)
                deliverNotices(); // the message thread's turn between blocks
        };
        zeqtest::VoiceHarness harness(static_cast<float>(fileRate));
        const zeqtest::VoiceRun run = harness.playInProgram(player, script);
        ASSERT_EQ(run.frames, static_cast<std::uint64_t>(fileRate)) << where;
        const float before = peakOf(run, editAt / 2, editAt);
        // Leaves out the four spans right after the change, so the level is measured once the
        // change has had time to settle.
        const float after = peakOf(run, editAt + 1024, fileRate);
        // The floor of 1e-9 keeps the logarithm finite for silence, which prints as -180 dBFS.
        std::printf("%s: chord peak %.1f dBFS before the change, %.1f dBFS after\n", where.c_str(),
                    20.0 * std::log10(std::max(before, 1e-9f)), 20.0 * std::log10(std::max(after, 1e-9f)));
        EXPECT_GT(before, 0.3f) << where;
        // A factor of 0.7 allows a drop of about 3 dB.
        EXPECT_GT(after, before * 0.7f) << where << ": the held chord kept its level";
        EXPECT_EQ(harness.getProgram()->getLayers()[0]->getActiveVoiceCount(), 3u) << where;
        EXPECT_TRUE(applied()) << where;
        // The chord still plays the analysis it began with, kept until its voices are given back.
        EXPECT_EQ(player->getRetiredCount(), 1u) << where;
    }
}
