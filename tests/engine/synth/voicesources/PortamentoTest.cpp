// The layer's glide: its lengths in both modes at two sample rates, jumps, curves, the slide
// from the last note's pitch, legato moves, a re-tuned voice's own offset and an oscillator's
// pitch following it.

#include "VoiceSourceProbe.h"

#include "support/VoiceHarness.h"

#include "engine/elements/ElementXml.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/voicesources/Portamento.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// A rig whose probe reads the layer's portamento, prepared at a rate of the test's choosing.
struct GlideRig : ProbeRig
{
    // The play mode and the probe are set here, before the test prepares the rig. The rate is only
    // stored, and takes effect in prepareAtRate.
    explicit GlideRig(int playMode, float sampleRate = 48000.0f) : sampleRate(sampleRate)
    {
        layer->setIntParameter(Layer::playModeId(), playMode);
        probe->watch(layer->getPortamento());
    }
    // The element tree and the render context must get the same rate, since the expected glide
    // lengths are counted in samples at that rate.
    void prepareAtRate()
    {
        program->initialize();
        program->setBus(0, &out);
        program->prepareTree(sampleRate, static_cast<int>(block));
        context.setSampleRate(sampleRate);
    }
    void glide(float time, float curve, int mode)
    {
        layer->setFloatParameter(Layer::portamentoTimeId(), time);
        layer->setFloatParameter(Layer::portamentoCurveId(), curve);
        layer->setIntParameter(Layer::portamentoModeId(), mode);
    }
    // The values the n-th voice to render saw, one per 32 frames from its start.
    std::vector<float> valuesOf(std::size_t n) const
    {
        // If fewer than n + 1 voices have rendered, the result is empty, so callers check the size
        // before they index. The local vector hides the rig's output buffer of the same name.
        std::vector<float> out;
        const std::vector<std::int32_t> ids = probe->voices();
        if (n < ids.size())
            for (const VoiceSourceProbe::Sample& s : probe->of(ids[n]))
                out.push_back(s.value);
        return out;
    }
    float sampleRate;
};

// Values before the glide's end.
std::size_t gliding(const std::vector<float>& v, float end)
{
    // The comparison is exact, so a glide must land on its end value and not just come close. If
    // it never does, the whole length is returned, which makes the count checks fail.
    std::size_t n = 0;
    while (n < v.size() && v[n] != end)
        ++n;
    return n;
}

// One glide to measure: the interval is in semitones from the first key to the second, and samples
// is the length expected for a time of 0.03 s.
struct LengthCase
{
    int mode;
    float rate;
    int interval;
    std::uint32_t samples;
};

TEST(PortamentoGlides, LastTheirLengthInBothModesAtTwoRates)
{
    // In constant time the interval does not matter: 0.03 s is 1440 samples at 48000 Hz and 1323
    // at 44100 Hz. In proportional time the setting counts per semitone, so 12 semitones take 12 *
    // 1440 = 17280 samples, and 5 semitones down at 44100 Hz take 5 * 1323 = 6615.
    const LengthCase cases[] = {{Portamento::ConstantTime, 48000.0f, 12, 1440},
                                {Portamento::ConstantTime, 48000.0f, 2, 1440},
                                {Portamento::ConstantTime, 44100.0f, 12, 1323},
                                {Portamento::ProportionalTime, 48000.0f, 12, 17280},
                                {Portamento::ProportionalTime, 48000.0f, 2, 2880},
                                {Portamento::ProportionalTime, 44100.0f, -5, 6615}};
    for (const LengthCase& c : cases)
    {
        GlideRig rig(Layer::PolyPortamento, c.rate);
        rig.glide(0.03f, 0.0f, c.mode);
        rig.prepareAtRate();
        rig.render({ProgramRig::on(60)});
        rig.render({ProgramRig::on(60 + c.interval)});
        // The division rounds down, so the four extra blocks cover the remainder and leave some
        // values after the glide's end.
        const int blocks = static_cast<int>(c.samples / ProgramRig::block) + 4;
        rig.blocks(blocks);
        const std::vector<float> first = rig.valuesOf(0);
        ASSERT_FALSE(first.empty());
        // The first note has no earlier one to glide from, so its offset is zero throughout.
        for (float v : first)
            EXPECT_EQ(v, 0.0f);
        const std::vector<float> v = rig.valuesOf(1);
        // The glide is an offset from the new voice's own key. Going from 60 to 72 starts at -12
        // and rises to 0; going down to 55 starts at +5 and falls.
        const auto from = static_cast<float>(-c.interval);
        // More values than the glide itself needs, so that the loop over the settled part has
        // something to check.
        ASSERT_GT(v.size(), (c.samples + 31) / 32 + 2);
        EXPECT_EQ(v.front(), from) << c.mode << " " << c.rate;
        // A partly used span of 32 frames still holds a gliding value, so the count rounds up:
        // 1323 samples give 42 values, and 1440 give exactly 45.
        EXPECT_EQ(gliding(v, 0.0f), (c.samples + 31) / 32) << c.mode << " " << c.rate << " " << c.interval;
        // Curve 0: a straight line.
        for (std::size_t j = 0; j < gliding(v, 0.0f); ++j)
            EXPECT_NEAR(v[j], from * (1.0f - static_cast<float>(32 * j) / static_cast<float>(c.samples)), 1e-3f)
                << j;
        // Once the glide has ended, the offset must be exactly zero and stay there.
        for (std::size_t j = gliding(v, 0.0f); j < v.size(); ++j)
            EXPECT_EQ(v[j], 0.0f);
    }
}

TEST(PortamentoGlides, AnIntervalOfZeroIsConstantAndTimeZeroJumps)
{
    // With no interval, proportional time also gives a length of zero, so this case must not
    // produce a value that is not a number.
    for (int mode : {Portamento::ConstantTime, Portamento::ProportionalTime})
    {
        GlideRig same(Layer::PolyPortamento);
        same.glide(0.03f, 0.0f, mode);
        same.prepareAtRate();
        same.render({ProgramRig::on(60)});
        same.render({ProgramRig::on(60)});
        same.blocks(4);
        const std::vector<float> v = same.valuesOf(1);
        ASSERT_FALSE(v.empty());
        for (float x : v)
            EXPECT_EQ(x, 0.0f);
    }
    GlideRig jump(Layer::PolyPortamento);
    // A time of zero must already give 0 in the first value; the -7 between keys 60 and 67 never
    // shows.
    jump.glide(0.0f, 0.0f, Portamento::ConstantTime);
    jump.prepareAtRate();
    jump.render({ProgramRig::on(60)});
    jump.render({ProgramRig::on(67)});
    jump.blocks(2);
    const std::vector<float> v = jump.valuesOf(1);
    ASSERT_FALSE(v.empty());
    for (float x : v)
        EXPECT_EQ(x, 0.0f);
}

TEST(PortamentoGlides, CurveOneMovesLateAndCurveMinusOneEarly)
{
    // Both glides run from 60 to 72 with the same length, so only the curve sets them apart.
    std::vector<float> late, early;
    for (float curve : {1.0f, -1.0f})
    {
        GlideRig rig(Layer::PolyPortamento);
        rig.glide(0.03f, curve, Portamento::ConstantTime);
        rig.prepareAtRate();
        rig.render({ProgramRig::on(60)});
        rig.render({ProgramRig::on(72)});
        rig.blocks(30);
        (curve > 0 ? late : early) = rig.valuesOf(1);
    }
    // The checks below read up to index 45, the first value after the glide.
    ASSERT_GT(late.size(), 46u);
    ASSERT_GT(early.size(), 46u);
    // Half way (frame 704 of 1440) the late glide has barely left -12; the early one is nearly
    // there. Both reach 0 at 1440 samples.
    EXPECT_LT(late[22], -11.9f);
    // Index 23 is frame 736, just past the middle.
    EXPECT_GT(early[23], -0.05f);
    // Whatever the curve, the offset may only move towards the new key.
    for (std::size_t j = 1; j < 45; ++j)
    {
        EXPECT_GE(late[j], late[j - 1]) << j;
        EXPECT_GE(early[j], early[j - 1]) << j;
    }
    // Index 44 is frame 1408, still inside the glide, and index 45 is frame 1440, its end. The
    // late curve must therefore cover what is left without stopping early.
    EXPECT_LT(late[44], 0.0f);
    EXPECT_EQ(late[45], 0.0f);
    EXPECT_EQ(early[45], 0.0f);
    // Skew 0 is held at its minimum, so the values stay finite.
    for (float x : late)
        EXPECT_TRUE(std::isfinite(x));
}

TEST(PortamentoSlides, ThreeNotesSlideFromWhereTheLastGlideWas)
{
    GlideRig rig(Layer::MonoPortamentoSlide);
    rig.glide(0.03f, 0.0f, Portamento::ConstantTime);
    rig.prepareAtRate();
    Portamento& portamento = rig.layer->getPortamento();
    // -1 stands for no note played yet.
    EXPECT_EQ(portamento.getLastNote(), -1);
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(portamento.getLastNote(), 60);
    rig.render({ProgramRig::off(60)});
    rig.blocks(8); // the first voice's release ends
    // With no voice left sounding, the slide to 64 can only come from what the portamento
    // remembers of the last note.
    ASSERT_EQ(rig.layer->getActiveVoiceCount(), 0u);
    // 64 starts 640 frames in; 1080 frames later its glide from -4 is at -1.
    rig.render({ProgramRig::on(64)});
    EXPECT_EQ(portamento.getLastNote(), 64);
    // Sixteen blocks of 64 frames have passed since 64 started, which is 1024 frames; the offset
    // of 56 in the next block makes it 1080.
    rig.blocks(15);
    // The release and the new note fall on the same frame, with the release first.
    rig.render({ProgramRig::off(64, 56), ProgramRig::on(67, 100, 56)});
    rig.blocks(30);
    EXPECT_EQ(portamento.getLastNote(), 67);

    const std::vector<float> first = rig.valuesOf(0);
    const std::vector<float> second = rig.valuesOf(1);
    const std::vector<float> third = rig.valuesOf(2);
    ASSERT_FALSE(first.empty());
    for (float x : first)
        EXPECT_EQ(x, 0.0f); // the first note has nothing to slide from
    ASSERT_GT(second.size(), 34u);
    EXPECT_EQ(second.front(), -4.0f);
    // Index 33 is frame 33 * 32 = 1056, so the offset is -4 + 4 * 1056 / 1440, about -1.07.
    EXPECT_NEAR(second[33], -4.0f + 4.0f * 1056.0f / 1440.0f, 1e-4f);
    ASSERT_GT(third.size(), 46u);
    // The last glide had reached 64 - 1 = 63, so the new note starts 4 semitones below 67. Sliding
    // from the key 64 itself would give -3.
    EXPECT_NEAR(third.front(), -(67.0f - (64.0f - 1.0f)), 1e-4f);
    // It starts 56 frames into a block: one value for its first 8 frames, then one per 32 up to
    // 1440 samples.
    EXPECT_EQ(gliding(third, 0.0f), 1u + (1440u - 8u + 31u) / 32u);
}

TEST(PortamentoSlides, AMovedVoiceGlidesFromWhereItIsToTheNewNote)
{
    // Key 60 is still held when 64 arrives, so in both modes the sounding voice is moved and no
    // second one starts.
    for (int mode : {Layer::MonoPortamento, Layer::MonoPortamentoSlide})
    {
        GlideRig rig(mode);
        rig.glide(0.03f, 0.0f, Portamento::ConstantTime);
        rig.prepareAtRate();
        rig.render({ProgramRig::on(60)});
        rig.blocks(3);
        rig.render({ProgramRig::on(64)});
        rig.blocks(30);
        // A single voice id shows that the note was taken over, so the values before and after the
        // move are in one list.
        ASSERT_EQ(rig.probe->voices().size(), 1u) << mode;
        const std::vector<float> v = rig.valuesOf(0);
        ASSERT_GT(v.size(), 8u + 46u);
        // Four blocks of 64 frames come before the move, which makes eight values at rest.
        for (std::size_t j = 0; j < 8; ++j)
            EXPECT_EQ(v[j], 0.0f) << j;
        // From the move at frame 256: 0 up to 4 semitones above the voice's own key.
        EXPECT_EQ(v[8], 0.0f);
        // 18 values after the move is frame 576 of 1440, so the offset is 4 * 0.4 = 1.6.
        EXPECT_NEAR(v[8 + 18], 4.0f * 576.0f / 1440.0f, 1e-4f);
        // Here the offset ends at 4 and not at 0, because it is still measured from key 60.
        EXPECT_EQ(v[8 + 45], 4.0f);
        EXPECT_EQ(v.back(), 4.0f);
        EXPECT_EQ(rig.layer->getPortamento().getLastNote(), 60); // the voice's own key
        // The trigger's key offset carries the glide.
        EXPECT_FLOAT_EQ(rig.probe->samples.back().keyOffset, 4.0f);
    }
}

TEST(PortamentoNotes, AReTunedVoiceKeepsItsOwnOffsetUnderTheGlide)
{
    GlideRig rig(Layer::PolyPortamento);
    rig.glide(0.03f, 0.0f, Portamento::ConstantTime);
    rig.prepareAtRate();
    // The two notes carry different tunings, so an offset taken over from the other voice would
    // show.
    rig.render({ProbeRig::tuned(60, -0.125f)});
    rig.render({ProbeRig::tuned(64, 0.25f)});
    rig.blocks(30);
    const std::vector<std::int32_t> ids = rig.probe->voices();
    ASSERT_EQ(ids.size(), 2u);
    // The first voice does not glide, so its key offset is just its own tuning.
    for (const VoiceSourceProbe::Sample& s : rig.probe->of(ids[0]))
        EXPECT_EQ(s.keyOffset, -0.125f);
    const std::vector<VoiceSourceProbe::Sample> second = rig.probe->of(ids[1]);
    ASSERT_GT(second.size(), 50u);
    // Written after each span of 64 frames: the glide's value at its end plus the note's own.
    EXPECT_NEAR(second[0].keyOffset, 0.25f + (-4.0f + 4.0f * 64.0f / 1440.0f), 1e-4f);
    // Index 20 covers frames 640 to 704, so the glide is taken at 704: -4 + 1.956 + 0.25, about
    // -1.79. The glide starts at the -4 between the keys; the tunings do not change the interval.
    EXPECT_NEAR(second[20].keyOffset, 0.25f + (-4.0f + 4.0f * 704.0f / 1440.0f), 1e-4f);
    // When the glide is over, the note's own tuning must remain, exactly.
    EXPECT_EQ(second.back().keyOffset, 0.25f);
}

TEST(PortamentoVoices, OutsideAVoiceTheGlideIsZero)
{
    ProgramRig rig;
    rig.addKeygroup(0, 127);
    // The connection makes something read the portamento although no note is played.
    rig.layer->addConnection(connectionTo(BasicSynthElement::panId(), "Portamento"), false);
    Portamento& portamento = rig.layer->getPortamento();
    rig.prepare();
    rig.render();
    // This shows that a value was worked out at all, so the zero below is not just an untouched
    // field.
    ASSERT_TRUE(portamento.hasLastValue());
    EXPECT_EQ(portamento.getLastValue(), 0.0f);
}

// A layer on its own, without a program, is enough here: the portamento comes with it, and the
// layer's parameters are the way to its settings.
TEST(PortamentoLayer, TheLayerMakesItsPortamentoAndItsParametersWriteIt)
{
    registerSynthTypes();
    Layer layer(String("L"));
    Portamento& portamento = layer.getPortamento();
    EXPECT_EQ(portamento.getName(), "Portamento");
    EXPECT_EQ(portamento.getTypeName(), "Portamento");
    EXPECT_TRUE(portamento.isCreatedOnDemand());
    EXPECT_TRUE(portamento.isBipolar());
    EXPECT_EQ(layer.findControlSignalSource(String("Portamento"), false), &portamento);
    EXPECT_FLOAT_EQ(layer.getFloatParameter(Layer::portamentoTimeId()), 0.03f);
    EXPECT_FLOAT_EQ(layer.getFloatParameter(Layer::portamentoCurveId()), 0.0f);
    EXPECT_EQ(layer.getIntParameter(Layer::portamentoModeId()), 0);
    EXPECT_FLOAT_EQ(portamento.getPrototype().time, 0.03f);

    layer.setFloatParameter(Layer::portamentoTimeId(), 0.5f);
    layer.setFloatParameter(Layer::portamentoCurveId(), -0.25f);
    layer.setIntParameter(Layer::portamentoModeId(), 1);
    // A write must reach both the prototype and the current values; a change to just one of them
    // would fail here.
    EXPECT_FLOAT_EQ(portamento.getPrototype().time, 0.5f);
    EXPECT_FLOAT_EQ(portamento.getCurrent().time, 0.5f);
    EXPECT_FLOAT_EQ(portamento.getPrototype().curve, -0.25f);
    EXPECT_FLOAT_EQ(portamento.getCurrent().curve, -0.25f);
    EXPECT_EQ(portamento.getMode(), Portamento::ProportionalTime);
    EXPECT_FLOAT_EQ(layer.getFloatParameter(Layer::portamentoTimeId()), 0.5f);
    EXPECT_EQ(layer.getIntParameter(Layer::portamentoModeId()), 1);

    // Out-of-range values are held to the ranges.
    layer.setFloatParameter(Layer::portamentoTimeId(), 60.0f);
    // The checks give only the limits: 60 s must come down to 10 or less, and a curve of -3 must
    // come up to -1 or more.
    EXPECT_LE(portamento.getCurrent().time, 10.0f);
    layer.setFloatParameter(Layer::portamentoCurveId(), -3.0f);
    EXPECT_GE(portamento.getCurrent().curve, -1.0f);

    const ParameterInfoBase* mode = layer.findParameterInfoById(Layer::portamentoModeId());
    ASSERT_NE(mode, nullptr);
    // The cast is unchecked and relies on the mode being an integer parameter.
    const auto& description = static_cast<const ParameterDescription<int>&>(mode->getDescription());
    EXPECT_EQ(description.valueToText(&layer, 0), "Constant Time");
    EXPECT_EQ(description.valueToText(&layer, 1), "Proportional Time");
}

// ----- an oscillator's pitch ------------------------------------------------------------------------

// Frequency from the rising zero crossings of one channel in [begin, end).
double frequencyIn(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    // -1 marks that no crossing has been found, since real positions are never negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The crossing is placed between two samples by a straight line. Values of -0.25 and
            // 0.75 give -0.25 / -1 = 0.25, a quarter of the way from the first sample to the
            // second.
            const double at = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    // The crossings after the first count whole periods. With fewer than two there is no period to
    // measure, and the result is 0 instead of a division by zero.
    return crossings > 0 ? rate * crossings / (last - first) : 0.0;
}

TEST(PortamentoPitch, TheKeygroupsOscillatorFollowsTheGlide)
{
    zeqtest::VoiceHarness harness(48000.0f);
    auto* sine = new MinBlepGenerator();
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 48000;
    // The second note enters at frame 9600, and the oscillator's pitch must then move from key 60
    // to key 72.
    script.more.push_back({72, 100, 9600, zeqtest::VoiceScript::never});
    const zeqtest::VoiceRun run = harness.playInProgram(sine, script,
                                                        [&](Program&, Layer& layer, Keygroup&)
                                                        {
                                                            sine->setIntParameter(MinBlepGenerator::waveformId(), 4);
                                                            layer.setIntParameter(Layer::playModeId(),
                                                                                  Layer::MonoPortamento);
                                                            layer.setFloatParameter(Layer::portamentoTimeId(), 0.2f);
                                                        });
    ASSERT_FALSE(run.channels.empty());
    const std::vector<float>& left = run.channels[0];
    // At 48000 Hz the 0.2 s glide runs from frame 9600 to 19200. The four windows lie before it,
    // in its first eighth, around its middle at 14400, and after its end.
    const double before = frequencyIn(left, 2400, 9600, 48000.0);
    const double early = frequencyIn(left, 9600, 10800, 48000.0);
    const double middle = frequencyIn(left, 13800, 15000, 48000.0);
    const double after = frequencyIn(left, 21600, 48000, 48000.0);
    std::printf("glide 60 -> 72: %.2f, %.2f, %.2f, %.2f Hz\n", before, early, middle, after);
    EXPECT_NEAR(before, 261.63, 1.0);
    EXPECT_GT(early, before - 1.0);
    // By frame 10800 the glide has covered an eighth of 12 semitones, which is 1.5, or about 285
    // Hz. A jump straight to 523 Hz would break this limit.
    EXPECT_LT(early, 300.0);
    // Half way through 0.2 s: about key 66.
    EXPECT_NEAR(middle, 369.99, 15.0);
    EXPECT_NEAR(after, 523.25, 1.0);
    // The pitch the oscillator was given rose from the note to the new one and stayed there.
    float last = 0.0f;
    // Starting from 0 lets the first pitch pass, and the small tolerance allows for rounding
    // between calls.
    bool rising = true;
    for (const zeqtest::VoiceCall& c : run.calls)
        if (c.kind == zeqtest::VoiceCall::PitchSet)
        {
            rising = rising && c.pitch >= last - 1e-4f;
            last = c.pitch;
        }
    EXPECT_TRUE(rising);
    // The pitch is given as a key number, so the voice started on 60 must end at 72 with the glide
    // included.
    EXPECT_NEAR(last, 72.0f, 1e-3f);
}

// The rig is prepared with the default time of 0.03 s, so a change that got lost would leave 45
// gliding values instead of 15.
TEST(PortamentoLayer, AQueuedTimeChangeReachesTheNextGlide)
{
    GlideRig rig(Layer::PolyPortamento);
    rig.prepareAtRate();
    rig.render({ProgramRig::on(60)});
    // As a host's automation arrives: queued, applied by the audio thread.
    rig.layer->changeFloatParameter(Layer::portamentoTimeId(), 0.01f, true);
    // This block gives the queued change a chance to be applied before the note that needs it
    // starts.
    rig.render();
    rig.render({ProgramRig::on(72)});
    rig.blocks(20);
    EXPECT_FLOAT_EQ(rig.layer->getFloatParameter(Layer::portamentoTimeId()), 0.01f);
    EXPECT_EQ(gliding(rig.valuesOf(1), 0.0f), 15u); // 480 samples
}

TEST(PortamentoLayer, TheLayerSavesItsGlideSettingsButNotItsPortamento)
{
    registerSynthTypes();
    Layer layer(String("L"));
    // All three values differ from the defaults of 0.03, 0 and 0, so a setting that is not saved
    // or not read shows up after loading.
    layer.setFloatParameter(Layer::portamentoTimeId(), 1.25f);
    layer.setFloatParameter(Layer::portamentoCurveId(), 0.5f);
    layer.setIntParameter(Layer::portamentoModeId(), 1);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    layer.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const std::string text = printer.CStr();
    EXPECT_EQ(text.find("<Portamento"), std::string::npos) << text;

    tinyxml2::XMLElement* node = root->FirstChildElement();
    ASSERT_NE(node, nullptr);
    Layer loaded(String(""));
    XmlLoadContext load;
    ASSERT_TRUE(loaded.readXml(*node, load, 0));
    EXPECT_FLOAT_EQ(loaded.getFloatParameter(Layer::portamentoTimeId()), 1.25f);
    EXPECT_FLOAT_EQ(loaded.getFloatParameter(Layer::portamentoCurveId()), 0.5f);
    EXPECT_EQ(loaded.getIntParameter(Layer::portamentoModeId()), 1);
    // The loaded settings must arrive in the portamento itself and not only in the layer's
    // parameters.
    EXPECT_FLOAT_EQ(loaded.getPortamento().getCurrent().time, 1.25f);
    EXPECT_EQ(loaded.getPortamento().getMode(), Portamento::ProportionalTime);
    // Still one portamento, made by the layer itself.
    EXPECT_EQ(loaded.getControlSignalSources().size(), 1u);
}

} // namespace
