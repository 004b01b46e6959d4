/*
 * Loads an EXS instrument into memory, decodes its chunks into plain records and builds a Program
 * from them. importExs() runs the steps in a fixed order: ExsReader collects zones, groups,
 * samples and the shared parameters, relocateSamples() corrects the folders of missing samples,
 * and build() makes a layer per group and a keygroup per zone. Zones refer to groups and samples
 * by their position in the file, so the record lists must keep file order and must not be filtered
 * before build() has used them.
 */
#include "engine/import/exs/ExsImporter.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/import/tollic/TollicFiles.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/synth/Curves.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "utils/vector/DspMath.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace zeq
{

namespace
{

// Instruments are a few megabytes at most; a larger file is no instrument.
constexpr int64_t maxFileBytes = 64 * 1024 * 1024;
// Sizes stored in the file leave out this header, so it is added whenever a chunk is stepped over:
// a stored size of 100 means the next chunk starts 184 bytes on.
constexpr int64_t chunkHeaderBytes = 84;

// Values as read from the file, before conversion. group and sample are indices into the reader's
// lists, with -1 for none; build() checks both before use. In options, bit 1 turns note tracking
// off and bit 2 selects loop type 2.
struct ZoneRecord
{
    String name;
    int options = 0, rootKey = 0, fineTune = 0, pan = 0, volume = 0;
    int lowKey = 0, highKey = 0, lowVelocity = 1, highVelocity = 0;
    int32_t sampleStart = 0, sampleEnd = 0, loopStart = 0, loopEnd = 0;
    bool loopOn = false;
    int32_t group = -1, sample = -1;
};

// volume is in decibels and becomes the layer's gain. Pan and the two filter offsets are added to
// the values of the group's zones.
struct GroupRecord
{
    String name;
    int volume = 0, pan = 0;
    float cutoffOffset = 0.0f, resonanceOffset = 0.0f;
    bool releaseTrigger = false;
};

struct SampleRecord
{
    String fileName;
    Path folder;
};

// Sustain is kept in decibels and turned back into a gain by addEnvelope(). The defaults are full
// sustain and a short release, used when the file has no parameter chunk.
struct EnvelopeValues
{
    float attack = 0.0f, decay = 0.0f, sustainDb = 0.0f, release = 0.05f;
};

// One set for the whole instrument, applied to every keygroup. If several parameter chunks occur,
// the last one read wins.
struct ParameterRecord
{
    float bendRange = 2.0f;
    bool filterOn = false;
    float cutoff = 1.0f, resonance = 0.0f, keyTracking = 0.0f;
    EnvelopeValues env1, env2;
};

// The file's bytes with the header's byte order; fields past the end read as 0.
class Bytes
{
public:
    std::string data;
    bool bigEndian = false;

    int64_t size() const noexcept { return static_cast<int64_t>(data.size()); }
    uint8_t byteAt(int64_t at) const
    {
        return at >= 0 && at < size() ? static_cast<uint8_t>(data[static_cast<size_t>(at)]) : 0;
    }
    // Ignores bigEndian on purpose: signatures are compared in this order, and the first one is
    // read before the byte order is known.
    uint32_t littleWord(int64_t at) const
    {
        return byteAt(at) | (uint32_t(byteAt(at + 1)) << 8) | (uint32_t(byteAt(at + 2)) << 16) |
               (uint32_t(byteAt(at + 3)) << 24);
    }
    int8_t int8(int64_t at) const { return static_cast<int8_t>(byteAt(at)); }
    int16_t int16(int64_t at) const
    {
        const uint16_t a = byteAt(at), b = byteAt(at + 1);
        // The bytes 01 02 give 258 in a big-endian file and 513 in a little-endian one.
        return static_cast<int16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    int32_t int32(int64_t at) const
    {
        const uint32_t v = littleWord(at);
        // Swaps the little-endian word when needed: the bytes 00 00 00 54 are first read as
        // 0x54000000 and come out as 0x54, which is 84.
        return static_cast<int32_t>(bigEndian ? ((v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24)) : v);
    }
    // NUL-terminated, at most limit bytes of text; none when no NUL comes in time or the file ends.
    std::optional<String> text(int64_t at, int64_t limit) const
    {
        // The bound is inclusive, so a text of exactly limit bytes is accepted if its NUL follows
        // directly. An empty text is a valid result and differs from none.
        for (int64_t i = 0; i <= limit; ++i)
        {
            if (at + i >= size() || at + i < 0)
                return std::nullopt;
            if (byteAt(at + i) == 0)
                return String(std::string_view(data).substr(static_cast<size_t>(at), static_cast<size_t>(i)));
        }
        return std::nullopt;
    }
};

// The factor is 1/127, so the stored 127 enters the curve as about 1 and 0 as 0.
float envelopeTime(int v)
{
    return applyCurve(static_cast<float>(v) * 0.007874016f, 0.875f, 0.0f, 10.0f);
}

// The factor is 1/127 squared, which makes the gain quadratic: 127 gives a gain of 1, or 0 dB, and
// 64 gives about 0.25.
float sustainDb(int v)
{
    return gainToDb(static_cast<float>(v) * static_cast<float>(v) * 6.2000123e-05f);
}

class ExsReader
{
public:
    // Returns false when the header is refused or fewer than four bytes remain for a chunk's
    // signature. A chunk that is damaged in another way just ends the loop, and the records
    // collected so far are used.
    bool read(Bytes& b)
    {
        const uint32_t signature = b.littleWord(0);
        uint32_t family = 0;
        // The mask drops the top two bits, and the second test refuses the case where both are
        // set: 0x80000101 is accepted, 0xC0000101 is not. Later chunks must carry the same family
        // in their low 24 bits.
        if ((signature & 0x3FFFFFFFu) == 0x101u && signature != 0xC0000101u)
            family = 0x101;
        else if ((signature & 0x3FFFFFFFu) == 0x100u && signature != 0xC0000100u)
            family = 0x100;
        else
            return false;
        // The start is clamped because substr() throws beyond the end; a file that is too short
        // gives an empty tag and is refused. The tag sets the byte order, so it must be examined
        // before the first int32().
        const std::string_view tag = std::string_view(b.data).substr(std::min<size_t>(16, b.data.size()), 4);
        if (tag == "SOBT" || tag == "SOBJ")
            b.bigEndian = true;
        else if (tag != "TBOS" && tag != "JBOS")
            return false;
        int64_t size = b.int32(4);
        // A size above 0x8000 carries an extra mark that is not part of the length: 0x8020 means
        // 0x20, so the first chunk starts at 32 + 84 = 116. The mark is remembered because chunk
        // lengths in such a file may carry it too.
        if (size > 0x8000)
        {
            marked = true;
            size -= 0x8000;
        }
        if (!b.text(16, 63))
            return false;
        int64_t start = size + chunkHeaderBytes;
        while (start >= 0 && start < b.size())
        {
            if (start + 4 > b.size())
                return false;
            const uint32_t kindSignature = b.littleWord(start);
            int64_t length = static_cast<int64_t>(b.int32(start + 4)) + chunkHeaderBytes;
            // The header is already included here. A stored 0x8010 becomes 0x8064 and then 0x64,
            // which is 100, or 16 bytes plus the header.
            if (marked && length > 0x8000)
                length -= 0x8000;
            bool goOn = true;
            if ((kindSignature & 0x00FFFFFFu) == family)
            {
                // The top byte holds the kind in its low six bits and flags in the upper two. 0x01
                // and 0x41 are both zones, while 0xC1 has both flags set and is stepped over, as
                // are unknown kinds.
                const uint32_t top = kindSignature >> 24;
                const uint32_t kind = top & 0x3Fu;
                if ((top & 0xC0u) != 0xC0u && kind >= 1 && kind <= 4)
                    goOn = readRecord(b, start, static_cast<int>(kind));
            }
            // A chunk that does not move the reading past its own header ends it: chunks that
            // overlapped would read a zone, and build a keygroup, from every few bytes of the file.
            if (!goOn || length < chunkHeaderBytes)
                break;
            start += length;
        }
        return true;
    }

    std::vector<ZoneRecord> zones;
    std::vector<GroupRecord> groups;
    std::vector<SampleRecord> samples;
    ParameterRecord parameters;

private:
    // Decodes the chunk at c: kind 1 is a zone, 2 a group, 3 a sample and 4 the parameters. False
    // ends the reading of the file. Zones, groups and samples are added only after their texts
    // have proved complete, so no half-read record gets into the lists.
    bool readRecord(const Bytes& b, int64_t c, int kind)
    {
        switch (kind)
        {
        case 1:
        {
            auto name = b.text(c + 20, 255);
            if (!name)
                return false;
            ZoneRecord z;
            z.name = *name;
            z.options = b.int8(c + 0x54);
            z.rootKey = b.int8(c + 0x55);
            z.fineTune = b.int8(c + 0x56);
            z.pan = b.int8(c + 0x57);
            z.volume = b.int8(c + 0x58);
            z.lowKey = b.int8(c + 0x5A);
            z.highKey = b.int8(c + 0x5B);
            // A stored low velocity of 0, or a negative one, is raised to 1.
            z.lowVelocity = std::max<int>(1, b.int8(c + 0x5D));
            z.highVelocity = b.int8(c + 0x5E);
            z.sampleStart = b.int32(c + 0x60);
            z.sampleEnd = b.int32(c + 0x64);
            z.loopStart = b.int32(c + 0x68);
            z.loopEnd = b.int32(c + 0x6C);
            z.loopOn = b.int8(c + 0x75) != 0;
            z.group = b.int32(c + 0xAC);
            z.sample = b.int32(c + 0xB0);
            zones.push_back(z);
            return true;
        }
        case 2:
        {
            auto name = b.text(c + 20, 255);
            if (!name)
                return false;
            GroupRecord g;
            g.name = *name;
            g.volume = b.int8(c + 0x54);
            g.pan = b.int8(c + 0x55);
            // Brings the offset to the scale of the instrument's cutoff, to which it is added:
            // 6400 gives 0.25.
            g.cutoffOffset = static_cast<float>(b.int16(c + 0x7C)) / 25600.0f;
            g.resonanceOffset = static_cast<float>(b.int16(c + 0x7E)) / 25600.0f;
            g.releaseTrigger = b.int8(c + 0x9D) == 1;
            groups.push_back(g);
            return true;
        }
        case 3:
        {
            auto name = b.text(c + 20, 255);
            if (!name)
                return false;
            auto folder = b.text(c + 0xA4, 255);
            if (!folder)
                return false;
            // Folders are stored with colons between their parts: "Disk:Audio:Kit" becomes
            // "Disk/Audio/Kit".
            samples.push_back({*name, Path(folder->replace(":", "/"))});
            return true;
        }
        default:
        {
            const std::string_view tag = std::string_view(b.data).substr(static_cast<size_t>(std::min(c + 16, b.size())), 4);
            const bool jbos = tag == "JBOS" || tag == "SOBJ";
            ParameterRecord& p = parameters;
            // s is a running shift for fields that move with the chunk's layout, so the order of
            // the steps matters. With this byte at 0x0A and the filter on, s goes from 2 to 4 and
            // the cutoff is read at 0xD4; in a JBOS or SOBJ chunk the envelopes then start at 0xEA
            // and 0xF6.
            int64_t s = b.byteAt(c + 0x5C) == 0x0A ? 2 : 0;
            p.filterOn = b.byteAt(c + 0x60 + s) == 0x2C;
            p.bendRange = b.int8(c + 0xC0 + s);
            if (p.filterOn)
                s += 2;
            // Stored in thousandths, so 1000 is the full value of 1.
            p.cutoff = b.int16(c + 0xD0 + s) * 0.001f;
            p.resonance = b.int16(c + 0xD2 + s) * 0.001f;
            p.keyTracking = b.int16(c + 0xD6 + s) * 0.001f;
            if (jbos)
                s -= 2;
            p.env1 = {envelopeTime(b.int8(c + 0xE8 + s)), envelopeTime(b.int8(c + 0xEA + s)),
                      sustainDb(b.int8(c + 0xEC + s)), envelopeTime(b.int8(c + 0xEE + s))};
            if (jbos)
                s -= 2;
            p.env2 = {envelopeTime(b.int8(c + 0xF6 + s)), envelopeTime(b.int8(c + 0xF8 + s)),
                      sustainDb(b.int8(c + 0xFA + s)), envelopeTime(b.int8(c + 0xFC + s))};
            // The name is not kept, but it must be complete for the reading to go on. The
            // parameters above stay in effect either way.
            return b.text(c + 20, 255).has_value();
        }
        }
    }

    bool marked = false;
};

// Climbs from the instrument's folder and returns the first entry whose name ends in "Samples", so
// the nearest level wins. A folder without a further parent ends the climb before it is listed,
// and the level limit bounds the loop whatever parent() returns.
Path findSamplesFolder(const Path& instrument)
{
    Path folder = instrument.parent();
    for (int level = 0; level < 256 && !folder.isEmpty(); ++level)
    {
        const Path up = folder.parent();
        if (up.isEmpty() || up == folder)
            break;
        std::vector<Path> entries;
        folder.list(entries);
        for (const Path& entry : entries)
            if (entry.lastComponent().endsWith("Samples", false))
                return entry;
        folder = up;
    }
    return Path();
}

// Touches only samples that are missing at their recorded place. The folder is looked for when the
// first missing sample needs it and is then reused; a sample that is not found there either keeps
// its recorded folder.
void relocateSamples(const Path& instrument, std::vector<SampleRecord>& samples)
{
    Path samplesFolder;
    for (SampleRecord& s : samples)
    {
        const PathInfo facts = s.folder.child(Path(s.fileName)).info();
        if (facts.exists)
            continue;
        if (samplesFolder.isEmpty())
            samplesFolder = findSamplesFolder(instrument);
        if (samplesFolder.isEmpty())
            continue;
        const Path found = findFileBelow(samplesFolder, s.fileName);
        if (!found.isEmpty())
            s.folder = found.parent();
    }
}

// The name matters beyond display: build() connects the amplitude to "Envelope 2" by that name.
void addEnvelope(Keygroup& keygroup, const char* name, const EnvelopeValues& v)
{
    DAHDSR* env = DAHDSR::createDefault(name);
    setFloatByName(*env, "AttackTime", v.attack);
    setFloatByName(*env, "DecayTime", v.decay);
    setFloatByName(*env, "SustainLevel", dbToGain(v.sustainDb));
    setFloatByName(*env, "ReleaseTime", v.release);
    keygroup.addControlSignalSource(env);
}

std::unique_ptr<Program> build(ExsReader& r, ElementLoadListener* listener)
{
    Element* created = createByKey("Program", nullptr);
    std::unique_ptr<Program> program(dynamic_cast<Program*>(created));
    if (program == nullptr)
    {
        delete created;
        return nullptr;
    }
    // Guarantees a first layer, because zones without a usable group are put into layer 0.
    if (r.groups.empty())
    {
        GroupRecord only;
        only.name = String("Layer 1");
        r.groups.push_back(only);
    }
    std::vector<Layer*> layers;
    for (const GroupRecord& g : r.groups)
    {
        Element* made = createByKey("Layer", nullptr);
        auto* layer = dynamic_cast<Layer*>(made);
        if (layer == nullptr)
        {
            delete made;
            return nullptr;
        }
        // The program owns the layer from here on. The list only borrows the pointers and has the
        // same order as the groups, so one index serves both.
        program->addLayer(layer);
        setStringByName(*layer, "DisplayName", g.name);
        setFloatByName(*layer, "Gain", dbToGain(static_cast<float>(g.volume)));
        layers.push_back(layer);
    }
    std::vector<bool> used(layers.size(), false);
    const ParameterRecord& p = r.parameters;
    for (const ZoneRecord& z : r.zones)
    {
        // A zone with an invalid group still plays: with three groups, group 5 goes to layer 0,
        // but group stays null, so it takes no pan, filter offset or release trigger from the
        // first group.
        const bool grouped = z.group != -1 && z.group >= 0 && static_cast<size_t>(z.group) < layers.size();
        const size_t index = grouped ? static_cast<size_t>(z.group) : 0;
        const GroupRecord* group = grouped ? &r.groups[index] : nullptr;
        Element* made = createByKey("Keygroup", nullptr);
        auto* keygroup = dynamic_cast<Keygroup*>(made);
        if (keygroup == nullptr)
        {
            delete made;
            continue;
        }
        keygroup->setLowKey(z.lowKey);
        keygroup->setHighKey(z.highKey);
        keygroup->setLowVelocity(z.lowVelocity);
        keygroup->setHighVelocity(z.highVelocity);
        layers[index]->addKeygroup(keygroup);
        used[index] = true;
        setStringByName(*keygroup, "DisplayName", z.name);
        // Pans add up in hundredths before the clamp: 60 for the zone and 70 for the group give
        // 1.3, which is limited to 1.
        const float pan = static_cast<float>(z.pan + (group ? group->pan : 0)) * 0.01f;
        setFloatByName(*keygroup, "Pan", std::clamp(pan, -1.0f, 1.0f));
        setFloatByName(*keygroup, "Gain", dbToGain(static_cast<float>(z.volume)));
        if (group != nullptr && group->releaseTrigger)
            setIntByName(*keygroup, "TriggerMode", 1);
        if (p.filterOn)
        {
            // Stays owned here until the keygroup accepts the effect; a filter that is refused or
            // has the wrong type is destroyed at the end of the block.
            std::unique_ptr<Element> filterElement(createByKey("XpanderFilter", nullptr));
            if (auto* filter = dynamic_cast<ProcessingElement*>(filterElement.get()))
            {
                const float x = std::clamp((group ? group->cutoffOffset : 0.0f) + p.cutoff, 0.0f, 1.0f);
                // An exponential sweep from 20 Hz to 20 kHz: the constants are the natural
                // logarithms of 1000 and 20, so x = 0.5 gives about 632 Hz.
                setFloatByName(*filter, "Freq", std::exp(x * 6.907755f + 2.9957323f));
                setFloatByName(*filter, "Q",
                               std::clamp((group ? group->resonanceOffset : 0.0f) + p.resonance, 0.0f, 1.0f));
                setFloatByName(*filter, "KeyTracking", p.keyTracking);
                if (keygroup->setInsertEffect(filter, 0))
                    filterElement.release();
            }
        }
        // Made even when the sample index is invalid, so the keygroup has an oscillator in any
        // case, then without a sample.
        auto* player = new SamplePlayer();
        player->setBaseNote(z.rootKey);
        if (z.sample >= 0 && static_cast<size_t>(z.sample) < r.samples.size())
        {
            const SampleRecord& s = r.samples[static_cast<size_t>(z.sample)];
            player->loadSample(s.folder.child(Path(s.fileName)));
            // Passed on as read; the player brings them inside its sample.
            player->followsSample = false;
            player->playbackOptions.start = static_cast<uint32_t>(z.sampleStart);
            player->playbackOptions.end = static_cast<uint32_t>(z.sampleEnd);
            if (z.loopOn)
            {
                player->playbackOptions.loop =
                    SampleLoop(0, static_cast<uint32_t>(z.loopStart), static_cast<uint32_t>(z.loopEnd));
                player->playbackOptions.hasLoop = true;
            }
            else
                player->playbackOptions.hasLoop = false;
            // Comes after the zone's own loop because it replaces it, whether or not loopOn was
            // set.
            if ((z.options & 2) != 0)
            {
                player->playbackOptions.loop = SampleLoop(2, 0, 0);
                player->playbackOptions.hasLoop = true;
            }
            setFloatByName(*player, "NoteTracking", (z.options & 1) != 0 ? 0.0f : 1.0f);
            setIntByName(*player, "FineTune", z.fineTune);
        }
        keygroup->setOscillator(player);
        connectByName(*player, "PitchBendMod", "Pitch", "@PitchBend", p.bendRange);
        addEnvelope(*keygroup, "Envelope 1", p.env1);
        addEnvelope(*keygroup, "Envelope 2", p.env2);
        connectByName(*keygroup, "AmpEnvMod", "Gain", "Envelope 2", 1.0f);
        // Reported last, with oscillator, envelopes and connections in place; that is why
        // createByKey() was given no listener above.
        if (listener != nullptr)
            listener->onElement(*keygroup);
    }
    // Empty layers go only after all zones are placed, since removing one earlier would upset the
    // link between group numbers and layers.
    for (size_t i = 0; i < layers.size(); ++i)
        if (!used[i])
            program->removeLayer(layers[i]);
    return program;
}

} // namespace

// Gives null for a file that cannot be opened, is too large or is no EXS instrument, and for any
// standard exception along the way. The caller owns the program.
Program* importExs(const Path& path, bool streaming, ElementLoadListener* listener)
{
    (void)streaming;
    try
    {
        std::unique_ptr<InputStream> stream(path.createInputStream());
        if (stream == nullptr)
            return nullptr;
        const int64_t length = stream->getLength();
        if (length < 0 || length > maxFileBytes)
            return nullptr;
        Bytes bytes;
        bytes.data.resize(static_cast<size_t>(length));
        int64_t got = 0;
        // Reads at most 1 MiB at a time, which also keeps the count within int.
        while (got < length)
        {
            const int n = stream->read(bytes.data.data() + got, static_cast<int>(std::min<int64_t>(length - got, 1 << 20)));
            if (n <= 0)
                break;
            got += n;
        }
        // Cut to what really arrived, so that the bounds checks in Bytes work with real data and
        // not with the stated length.
        bytes.data.resize(static_cast<size_t>(got));
        stream.reset();
        ExsReader reader;
        if (!reader.read(bytes))
            return nullptr;
        relocateSamples(path, reader.samples);
        return build(reader, listener).release();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

} // namespace zeq
