/*
 * Builds one keygroup from the opcodes of a region and hands it to the caller, who owns it. The
 * keygroup comes first; its sample player, ranges, loop, envelopes, LFOs and filter are then added
 * to it. The order matters where a later step reads what an earlier one set: the loop can fall
 * back on the one the player holds, the amplitude envelope depends on the trigger mode, and the
 * filter connects to an envelope added before it.
 */
#include "engine/import/sfz/SfzKeygroup.h"

#include "engine/effects/filters/BiquadFilter.h"
#include "engine/elements/Element.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/import/sfz/SfzOpcodeMap.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "utils/files/Path.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

namespace zeq
{

namespace
{

// The prefix picks the envelope: "ampeg_" plus "attack" reads ampeg_attack. Sustain is a
// percentage, so 100 becomes 1.0. With limitSustain a sustain of 150 is held at 1.0; the pitch
// envelope passes false and gets 1.5.
void setEnvelopeTimes(Element& env, const SfzOpcodeMap& map, const std::string& prefix, bool limitSustain)
{
    const auto read = [&](const char* suffix) { return map.getFloat((prefix + suffix).c_str()); };
    setFloatByName(env, "DelayTime", read("delay"));
    setFloatByName(env, "AttackTime", read("attack"));
    setFloatByName(env, "HoldTime", read("hold"));
    setFloatByName(env, "DecayTime", read("decay"));
    const float sustain = read("sustain") * 0.01f;
    setFloatByName(env, "SustainLevel", limitSustain ? std::min(sustain, 1.0f) : sustain);
    setFloatByName(env, "ReleaseTime", read("release"));
}

void addLfo(Keygroup& keygroup, const char* name, const SfzOpcodeMap& map, const std::string& prefix)
{
    std::unique_ptr<Element> created(createByKey("LFO", nullptr));
    auto* source = dynamic_cast<ControlSignalSource*>(created.get());
    if (source == nullptr)
        return;
    created->setName(name);
    setIntByName(*created, "Retrigger", 1);
    setFloatByName(*created, "DelayTime", map.getFloat((prefix + "delay").c_str()));
    setFloatByName(*created, "RiseTime", map.getFloat((prefix + "fade").c_str()));
    setFloatByName(*created, "Freq", map.getFloat((prefix + "freq").c_str()));
    // The keygroup takes the source over, so the unique_ptr lets go first. On the early return
    // above it still owns the element and deletes it.
    created.release();
    keygroup.addControlSignalSource(source);
}

// The largest decay time the envelope takes: what its clamp makes of an endless decay.
float longestDecay(const Element& env)
{
    const unsigned id = parameterIdOf(env, "DecayTime");
    if (id != 0)
    {
        const auto& description = ParameterRegistry::instance().findFloat(id);
        if (description.hasRange())
            return description.maximum;
    }
    return std::numeric_limits<float>::max();
}

void addFilter(Keygroup& keygroup, const SfzOpcodeMap& map)
{
    const String type = map.getString("fil_type");
    struct Kind
    {
        const char* name;
        const char* key;
        int mode;
    };
    // One element type serves several names, told apart by mode: lpf_2p and hpf_2p both make a
    // BiquadFilter, with modes 1 and 0. Names must match exactly, case included.
    static constexpr Kind kinds[] = {
        {"lpf_1p", "OnePole", 0},      {"hpf_1p", "OnePole", 1},      {"lpf_2p", "BiquadFilter", 1},
        {"bpf_2p", "BiquadFilter", 2}, {"brf_2p", "BiquadFilter", 3}, {"hpf_2p", "BiquadFilter", 0},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (type.view() == k.name)
            kind = &k;
    if (kind == nullptr)
        return;
    std::unique_ptr<Element> created(createByKey(kind->key, nullptr));
    auto* filter = dynamic_cast<ProcessingElement*>(created.get());
    if (filter == nullptr)
        return;
    filter->setName("Filter");
    setIntByName(*filter, "Mode", kind->mode);
    if (std::string_view(kind->key) == "BiquadFilter")
        setFloatByName(*filter, "Q", BiquadFilter::resonanceToQ(dbToGain(map.getFloat("resonance"))));
    setFloatByName(*filter, "Freq", map.getFloat("cutoff"));
    // A refused filter still belongs to the unique_ptr and is deleted on return.
    if (!keygroup.setInsertEffect(filter, 0))
        return;
    created.release();
    // The source path has to match the name "Filter Env" that buildSfzKeygroup gives the envelope.
    connectByName(*filter, "FilterFreqEnv", "Freq", "$Keygroup/Filter Env", 0.0f);
}

void setLoop(SamplePlayer& player, const SfzOpcodeMap& map)
{
    const String mode = map.getString("loop_mode");
    if (mode.view() == "no_loop")
        return;
    // -1 marks a missing opcode, which may then come from the loop the player holds. Text that is
    // not a whole integer reads as 0, so loop_start=abc starts at 0 and does not fall back.
    long long start = map.getInt("loop_start", -1);
    long long end = map.getInt("loop_end", -1);
    if (start == -1 && player.playbackOptions.hasLoop)
        start = player.playbackOptions.loop.start;
    if (end == -1 && player.playbackOptions.hasLoop)
        end = player.playbackOptions.loop.end;
    // With one bound still unknown the player's options stay as they were.
    if (start == -1 || end == -1)
        return;
    // Passed on as written; the player brings them inside its sample.
    player.followsSample = false;
    player.playbackOptions.loop = SampleLoop(mode.view() == "one_shot" ? 2u : 0u, static_cast<uint32_t>(start),
                                             static_cast<uint32_t>(end));
    player.playbackOptions.hasLoop = true;
}

} // namespace

Keygroup* buildSfzKeygroup(const SfzOpcodeMap& map)
{
    std::unique_ptr<Element> created(createByKey("Keygroup", nullptr));
    auto* keygroup = dynamic_cast<Keygroup*>(created.get());
    if (keygroup == nullptr)
        return nullptr;
    created.release();
    std::unique_ptr<Keygroup> owner(keygroup);

    auto* player = new SamplePlayer();
    keygroup->setOscillator(player);
    connectByName(*player, "PitchBendMod", "Pitch", "@PitchBend", map.getFloat("bend_up") * 0.01f);

    int low = map.getNote("lokey");
    int high = map.getNote("hikey");
    keygroup->setLowKey(low < 0 ? 127 : low);
    keygroup->setHighKey(high < 0 ? 127 : high);
    // key sets both bounds and the base note, so it overrides lokey and hikey. pitch_keycenter,
    // read further down, can still replace the base note.
    if (map.contains("key"))
    {
        const int key = map.getNote("key");
        keygroup->setLowKey(key);
        keygroup->setHighKey(key);
        player->setBaseNote(key);
    }
    // Velocity 0 is a note-off in MIDI, so a lovel of 0 is raised to 1.
    keygroup->setLowVelocity(std::max(1, map.getInt("lovel", 0)));
    keygroup->setHighVelocity(map.getInt("hivel", 0));

    setFloatByName(*keygroup, "Gain", dbToGain(map.getFloat("volume")));
    setFloatByName(*keygroup, "Pan", map.getFloat("pan") * 0.01f);

    // Any other trigger value leaves the mode the keygroup was created with. For release, the
    // presence of rt_decay decides between 2 and 1, not its value.
    const String trigger = map.getString("trigger");
    if (trigger.view() == "attack")
        setIntByName(*keygroup, "TriggerMode", 0);
    else if (trigger.view() == "release")
        setIntByName(*keygroup, "TriggerMode", map.contains("rt_decay") ? 2 : 1);

    const String sample = map.getString("sample");
    if (!sample.isEmpty())
        player->loadSample(Path(sample));

    setIntByName(*player, "FineTune", map.getInt("tune", 0));
    setIntByName(*player, "CoarseTune", map.getInt("transpose", 0));
    setFloatByName(*player, "NoteTracking", static_cast<float>(map.getInt("pitch_keytrack", 0)) * 0.01f);
    if (map.contains("pitch_keycenter"))
        player->setBaseNote(map.getNote("pitch_keycenter"));
    setLoop(*player, map);

    DAHDSR* amp = DAHDSR::createDefault("Amp. Env");
    keygroup->addControlSignalSource(amp);
    setEnvelopeTimes(*amp, map, "ampeg_", true);
    connectByName(*keygroup, "AmpEnvMod", "Gain", "Amp. Env", 1.0f);
    // Runs after setEnvelopeTimes so that these values replace the ampeg_ ones. With rt_decay=20
    // the decay lasts 60 / 20 = 3 seconds, towards a sustain of 0.
    if (keygroup->getTriggerMode() == 2)
    {
        setFloatByName(*amp, "DecayCurve", -0.97f);
        setFloatByName(*amp, "SustainLevel", 0.0f);
        // rt_decay dB per second falls by 60 dB in this time; none at all decays for ever.
        const float rate = map.getFloat("rt_decay");
        setFloatByName(*amp, "DecayTime", rate > 0.0f ? 60.0f / rate : longestDecay(*amp));
    }

    auto* pitch = new DAHDSR("Pitch Env");
    keygroup->addControlSignalSource(pitch);
    setEnvelopeTimes(*pitch, map, "pitcheg_", false);
    // The depth is given in cents, so pitcheg_depth=1200 becomes 12.
    connectByName(*player, "PitchEnvMod", "Pitch", "$Keygroup/Pitch Env", map.getFloat("pitcheg_depth") * 0.01f);

    auto* filterEnv = new DAHDSR("Filter Env");
    keygroup->addControlSignalSource(filterEnv);
    setEnvelopeTimes(*filterEnv, map, "fileg_", true);

    addLfo(*keygroup, "Filter LFO", map, "fillfo_");
    addLfo(*keygroup, "Pitch LFO", map, "pitchlfo_");
    addFilter(*keygroup, map);
    return owner.release();
}

} // namespace zeq
