/*
 * Parses legacy sound-bank streams front to back into the record structs that the program builders
 * consume. Two families of layout live here: presets and performances are built from tagged chunks
 * whose readers nest (preset, layer, keygroup, then envelopes, LFOs and sample links), while
 * multis are untagged fixed-size blocks after one header. The layouts carry no chunk lengths, so
 * the stream position is the state all readers share: every field must be read or skipped in file
 * order, and one wrong skip shifts everything after it. Loops driven by a count from the file also
 * stop at the capacity of their list or at the end of the data.
 */
#include "engine/import/legacy/LegacyBankReader.h"

#include "engine/import/BigEndianReader.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

namespace
{

// Reads count effect chunks into slots of a list, at most its capacity; each is followed by
// extraInts ignored int32.
template <size_t N>
int32_t readEffectList(BigEndianReader& in, std::array<std::shared_ptr<EffectInfo>, N>& list, int32_t count,
                       int extraInts)
{
    // Returns the number of slots filled, which can be below count: a stored 6 with N = 4 gives 4,
    // and zero or a negative count gives 0. A chunk refused by its tag still takes a slot, with a
    // default EffectInfo, so slots keep the order of the file.
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < static_cast<int32_t>(N) && !in.atEnd(); ++i)
    {
        auto effect = std::make_unique<EffectInfo>();
        legacy::readEffectChunk(in, *effect);
        in.skip(4 * extraInts);
        list[static_cast<size_t>(n++)] = std::move(effect);
    }
    return n;
}

} // namespace

bool isLegacyMultiFile(const Path& path)
{
    // The stream is a local one, so the check does not move the position of a reader opened
    // elsewhere. A file shorter than four bytes fails the length test before the tag is compared.
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return false;
    char tag[4];
    return stream->read(tag, 4) == 4 && std::memcmp(tag, "mult", 4) == 0;
}

namespace legacy
{

// Consumes 88 bytes after the tag: ten four-byte values, two of them passed over, then 48 more. On
// a wrong tag e is left as it was, so a caller that ignores the result keeps the record's zero
// defaults.
bool readEnvelopeChunk(BigEndianReader& in, EnvelopeInfo& e)
{
    if (!in.tag("env "))
        return false;
    e.attackTime = in.float32();
    in.skip(4);
    e.decayTime = in.float32();
    e.sustainLevel = in.float32();
    e.releaseTime = in.float32();
    e.velocityToAttack = in.float32();
    e.velocityToDecay = in.float32();
    e.velocityAmount = in.float32();
    in.skip(4);
    e.holdTime = in.float32();
    in.skip(48);
    return true;
}

bool readLfoChunk(BigEndianReader& in, LfoInfo& l)
{
    if (!in.tag("lfo "))
        return false;
    l.waveform = in.int32();
    l.rate = in.float32();
    l.delay = in.float32();
    l.depth = in.float32();
    l.mode = in.int32();
    in.skip(12 + 32);
    return true;
}

// Takes 140 bytes with its tag: 4 for the tag, 8 for id and bypass, 48 for each of the two
// parameter arrays, 4 for the sync flag and 28 skipped. The array sizes in EffectInfo are
// therefore part of the file layout; resizing one would misalign every later read.
bool readEffectChunk(BigEndianReader& in, EffectInfo& e)
{
    if (!in.tag("effx"))
        return false;
    e.effectId = in.int32();
    e.bypass = in.int32();
    for (float& f : e.floatParams)
        f = in.float32();
    for (int32_t& v : e.intParams)
        v = in.int32();
    e.syncToHost = in.int32();
    in.skip(4 + 24);
    return true;
}

// The caller must have set link.kind already, since the kind stands before the tag in the file and
// decides what follows the common 12 bytes. Kind 4 gets this far too but has no case, so it ends
// after those bytes with a null path.
bool readSampleLinkBody(BigEndianReader& in, SampleLinkInfo& link)
{
    if (!in.tag("SRf1"))
        return false;
    in.skip(12);
    switch (link.kind)
    {
    case 1:
        in.skip(4);
        link.path = Path(in.text(64));
        break;
    case 2:
    case 3:
    {
        // Kinds 2 and 3 store a length and then the text, unlike the fixed 64-byte field of kind
        // 1. A length of zero or less leaves the path null and consumes no text.
        in.skip(4);
        const int32_t length = in.int32();
        if (length > 0)
        {
            const std::string bytes = in.bytesUpTo(length);
            const String text(bytes.c_str(), static_cast<unsigned>(bytes.size()), true);
            // Kind 2 text is taken relative to the parent folder, so "Samples/a.wav" becomes
            // "../Samples/a.wav"; kind 3 text is used as it stands.
            link.path = link.kind == 2 ? Path(String("../") + text) : Path(text);
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Reads the fixed fields, then the nested envelopes and LFOs, then the variable sample lists. The
// results of the nested readers are ignored: a refused one leaves its sub-record at the defaults
// and reading continues behind its tag.
bool readKeygroupChunk(BigEndianReader& in, KeygroupInfo& k)
{
    if (!in.tag("keyg"))
        return false;
    k.lowKey = in.int32();
    k.highKey = in.int32();
    k.lowVelocity = in.int32();
    k.highVelocity = in.int32();
    k.rootKey = in.int32();
    in.skip(8 + 8);
    k.coarseTune = in.int32();
    k.fineTune = in.int32();
    k.fixedPitch = in.int32();
    in.skip(4);
    k.pitchBendRange = in.int32();
    in.skip(4);
    k.pitchModSource = in.int32();
    k.pitchModAmount = in.float32();
    k.gain = in.float32();
    in.skip(4);
    k.ampModSource = in.int32();
    k.ampModAmount = in.float32();
    k.pan = in.float32();
    k.panModSource = in.int32();
    k.panModAmount = in.float32();
    k.filterType = in.int32();
    k.filterCutoff = in.float32();
    k.filterQ = in.float32();
    in.skip(4);
    k.filterKeyTracking = in.float32();
    k.filterEnvAmount = in.float32();
    k.cutoffModSource = in.int32();
    k.cutoffModAmount = in.float32();
    in.skip(8);
    k.driveType = in.int32();
    k.driveAmount = in.float32();
    k.driveModSource = in.int32();
    k.driveModAmount = in.float32();
    k.modControllerNumber = in.int32();
    in.skip(4);
    k.sampleStart = in.float32();
    in.skip(8);
    readEnvelopeChunk(in, k.pitchEnvelope);
    readEnvelopeChunk(in, k.ampEnvelope);
    readEnvelopeChunk(in, k.filterEnvelope);
    readLfoChunk(in, k.lfo1);
    readLfoChunk(in, k.lfo2);
    in.skip(4 + 4);
    // Two 16-bit markers, 16 bytes apart, must each be 0 or 4. Any other value ends the chunk
    // here, with the fields above already filled but sampleListCount still 0 and the sample lists
    // empty.
    int16_t marker = in.int16();
    if (marker != 0 && marker != 4)
        return false;
    in.skip(16);
    marker = in.int16();
    if (marker != 0 && marker != 4)
        return false;
    in.skip(8 + 32 + 4 + 32 + 8 + 124 + 4);
    k.sampleListCount = in.int32();
    // sampleListCount keeps the stored number while the loop is clamped: a stored 20 reads 16
    // lists, yet the field still says 20. Code that walks sampleLists must apply the same limit. A
    // negative count reads none.
    const int32_t lists = std::min<int32_t>(k.sampleListCount, KeygroupInfo::maxSampleLists);
    for (int32_t i = 0; i < lists && !in.atEnd(); ++i)
    {
        const int32_t entries = in.int32();
        auto& list = k.sampleLists[static_cast<size_t>(i)];
        // The number of entries has no capacity of its own, so the end of the data is what stops
        // an oversized count.
        for (int32_t e = 0; e < entries && !in.atEnd(); ++e)
        {
            SampleLinkInfo link;
            link.kind = in.int32();
            // A kind outside 1 to 4 has no body to read, only the kind itself. Its entry is still
            // appended with a null path, which keeps the positions in the list equal to those in
            // the file.
            if (link.kind >= 1 && link.kind <= 4)
                readSampleLinkBody(in, link);
            list.push_back(std::move(link));
        }
    }
    return true;
}

bool readPresetChunk(BigEndianReader& in, PresetInfo& p)
{
    // The tag is read as raw bytes because two are accepted, and in.tag() would already have
    // consumed the first four on a mismatch. The variants differ here only in the gap after the
    // name: 8 bytes for "pr51", 4 for "pres".
    char tag[4];
    in.bytes(tag, 4);
    const bool pres = std::memcmp(tag, "pres", 4) == 0;
    const bool pr51 = std::memcmp(tag, "pr51", 4) == 0;
    if (!pres && !pr51)
        return false;
    p.name = in.text(32);
    in.skip(pr51 ? 8 : 4);
    p.gain = in.float32();
    p.transposeOctaves = in.int32();
    p.transposeSemitones = in.int32();
    p.fineTune = in.int32();
    in.skip(4);
    p.velocityMode = in.int32();
    p.polyphony = in.int32();
    in.skip(16);
    p.playMode = in.int32();
    in.skip(12);
    readLfoChunk(in, p.lfo1);
    readLfoChunk(in, p.lfo2);
    // The count is an argument, so it is read from the stream before the list that follows it.
    // Each entry of the second list carries four more int32 after its chunk, hence 16 extra bytes
    // skipped per effect.
    p.insertEffectCount = readEffectList(in, p.insertEffects, in.int32(), 0);
    p.otherEffectCount = readEffectList(in, p.otherEffects, in.int32(), 4);
    const int32_t names = in.int32();
    for (int32_t i = 0; i < names && i < PresetInfo::maxNames && !in.atEnd(); ++i)
        p.names.push_back(in.text(32));
    in.skip(128);
    return true;
}

bool readLayerChunk(BigEndianReader& in, LayerInfo& l)
{
    if (!in.tag("layr"))
        return false;
    l.name = in.text(32);
    in.skip(4 + 16);
    l.fineTune = in.int32();
    in.skip(16);
    l.keyMode = in.int32();
    l.portamentoTime = in.float32();
    l.mute = in.int32();
    l.triggerMode = in.int32();
    // A layer embeds a complete keygroup chunk of its own, apart from the counted keygroups that
    // follow the layer. If it is refused, the layer is still accepted and reading goes on from
    // where the keygroup reader stopped.
    readKeygroupChunk(in, l.layerKeygroup);
    in.skip(4 + 128);
    return true;
}

// A part has no tag, so nothing can be refused and the result is always true. Many fields are
// 16-bit here, unlike the int32 fields of the other chunks; widening one would shift the rest of
// the record.
bool readPartRecord(BigEndianReader& in, PartInfo& p)
{
    p.bankName = in.text(32);
    p.programName = in.text(32);
    p.outputName = in.text(32);
    p.gain = in.float32();
    p.pan = in.float32();
    p.midiChannel = in.int16();
    p.enabled = in.int16();
    in.skip(8);
    p.rangeEnabled = in.int16();
    p.lowKey = in.int16();
    p.highKey = in.int16();
    in.skip(4);
    p.lowVelocity = in.int16();
    p.highVelocity = in.int16();
    in.skip(10);
    p.keySwitch = in.int16();
    p.keySwitchKey = in.int16();
    p.insertsOn = in.int16();
    in.skip(14 + 2 + 4);
    p.insertEffectCount = readEffectList(in, p.insertEffects, in.int32(), 0);
    // Unlike the keygroup markers this one is 32-bit and does not reject anything: 0 or 4 means 16
    // more bytes precede the streaming flag, any other value means the flag follows at once.
    const int32_t marker = in.int32();
    if (marker == 0 || marker == 4)
        in.skip(16);
    p.streaming = in.int32();
    in.skip(104);
    return true;
}

// Both modes must advance by the same 40 bytes: seven floats read plus 4 + 8 + 4... skipped.
bool readMultiEnvelope(BigEndianReader& in, ZEQ1EnvelopeInfo& e, bool namesOnly)
{
    if (namesOnly)
    {
        in.skip(40);
        return true;
    }
    e.attackTime = in.float32();
    in.skip(4);
    e.decayTime = in.float32();
    in.skip(8);
    e.sustainLevel = in.float32();
    e.releaseTime = in.float32();
    e.velocityToAttack = in.float32();
    e.velocityAmount = in.float32();
    in.skip(4);
    return true;
}

bool readMultiLfo(BigEndianReader& in, ZEQ1LfoInfo& l, bool namesOnly)
{
    if (namesOnly)
    {
        in.skip(20);
        return true;
    }
    l.waveform = in.int32();
    l.rate = in.float32();
    l.delay = in.float32();
    l.depth = in.float32();
    l.mode = in.int32();
    // Values the old editor could store but never played.
    if (l.depth < 0.01f)
        l.depth = 1.0f;
    if (l.delay < 0.0f)
        l.delay = 0.0f;
    if (l.mode > 4)
        l.mode = 0;
    return true;
}

// The 140 bytes skipped in names-only mode equal 10 + 64 + 66, so the name occupies a 64-byte
// field whatever its stored length.
bool readMultiSampleLink(BigEndianReader& in, ZEQ1SampleLinkInfo& link, bool namesOnly)
{
    if (namesOnly)
    {
        in.skip(140);
        return true;
    }
    in.skip(10);
    link.sampleName = in.lengthPrefixedText(64);
    in.skip(66);
    return true;
}

// A keygroup is 556 bytes in either mode. The controller number sits at offset 272, after 112
// bytes of fields, three envelopes of 40 and two LFOs of 20; names-only mode keeps just that
// value. A field added to or removed from the full branch must leave both totals equal.
bool readMultiKeygroup(BigEndianReader& in, ZEQ1KeygroupInfo& k, bool namesOnly)
{
    if (namesOnly)
    {
        in.skip(272);
        k.modControllerNumber = in.int32();
        in.skip(556 - 276);
        return true;
    }
    k.lowKey = in.int32();
    k.highKey = in.int32();
    k.lowVelocity = in.int32();
    k.highVelocity = in.int32();
    k.rootKey = in.int32();
    k.coarseTune = in.int32();
    k.fineTune = in.int32();
    k.fixedPitch = in.int32();
    in.skip(4);
    k.pitchBendRange = in.int32();
    k.pitchEnvAmount = in.float32();
    k.pitchModSource = in.int32();
    k.pitchModAmount = in.float32();
    k.gain = in.float32();
    in.skip(4);
    k.ampModSource = in.int32();
    k.ampModAmount = in.float32();
    k.pan = in.float32();
    k.panModSource = in.int32();
    k.panModAmount = in.float32();
    k.filterType = in.int32();
    k.filterCutoff = in.float32();
    k.filterQ = in.float32();
    in.skip(8);
    k.filterEnvAmount = in.float32();
    k.cutoffModSource = in.int32();
    k.cutoffModAmount = in.float32();
    readMultiEnvelope(in, k.pitchEnvelope, false);
    readMultiEnvelope(in, k.ampEnvelope, false);
    readMultiEnvelope(in, k.filterEnvelope, false);
    readMultiLfo(in, k.lfo1, false);
    readMultiLfo(in, k.lfo2, false);
    k.modControllerNumber = in.int32();
    readMultiSampleLink(in, k.sampleLink, false);
    in.skip(4 + 8);
    k.filterKeyTracking = in.float32();
    k.driveAmount = in.float32();
    k.sampleStart = in.float32();
    in.skip(32 + 8);
    k.driveModSource = in.int32();
    k.driveModAmount = in.float32();
    in.skip(68);
    return true;
}

// Around the embedded default keygroup, the skips of 28 and 44 bytes match the fields read in full
// mode (8 + 4 + 4 + 4 + 8 and 4 + 32 + 4 + 4). The count and the 2000 bytes after it are common to
// both modes; the counted keygroups follow and are read by the caller.
bool readMultiProgram(BigEndianReader& in, ZEQ1ProgramInfo& p, bool namesOnly)
{
    if (namesOnly)
        in.skip(28);
    else
    {
        in.skip(8);
        p.keyMode = in.int32();
        p.portamentoTime = in.float32();
        p.fineTune = in.int32();
        in.skip(8);
    }
    readMultiKeygroup(in, p.defaultKeygroup, namesOnly);
    if (namesOnly)
        in.skip(44);
    else
    {
        p.mute = in.int32();
        p.name = in.text(32);
        p.triggerMode = in.int32();
        in.skip(4);
    }
    in.skip(84);
    p.keygroupCount = in.int32();
    in.skip(2000);
    return true;
}

} // namespace legacy

bool readLegacyPreset(InputStream& stream, PresetInfo& preset)
{
    BigEndianReader in(stream);
    legacy::readPresetChunk(in, preset);
    const int32_t layers = in.int32();
    int32_t n = 0;
    for (int32_t i = 0; i < layers && n < PresetInfo::maxLayers && !in.atEnd(); ++i)
    {
        auto layer = std::make_unique<LayerInfo>();
        legacy::readLayerChunk(in, *layer);
        const int32_t count = in.int32();
        int32_t k = 0;
        for (int32_t j = 0; j < count && k < LayerInfo::maxKeygroups && !in.atEnd(); ++j)
        {
            // Four bytes that are no keygroup tag are passed over as a refused chunk is, but make no
            // keygroup: each would cost a whole keygroup of the program for four bytes of the file.
            const int64_t at = in.position();
            if (!in.tag("keyg"))
                continue;
            // The tag test consumed four bytes, and readKeygroupChunk checks the tag itself, so
            // the position must go back first.
            in.seek(at);
            auto keygroup = std::make_unique<KeygroupInfo>();
            legacy::readKeygroupChunk(in, *keygroup);
            layer->keygroups[static_cast<size_t>(k++)] = std::move(keygroup);
        }
        // Counts the keygroups stored, not the number in the file. With a count of 3 where one
        // entry lacks its tag, k ends at 2 and slots 0 and 1 are filled without a gap. A layer
        // left with none is named "Empty" even if the file gave it a name.
        layer->keygroupCount = k;
        if (k == 0)
            layer->name = "Empty";
        else if (layer->name.isEmpty())
            layer->name = "Untitled";
        preset.layers[static_cast<size_t>(n++)] = std::move(layer);
    }
    preset.layerCount = n;
    return true;
}

// Leaves the reader at the first program. The tag, version and name fill the first 48 bytes and
// the marker stands at offset 176, so names-only mode skips the 128 bytes that full mode reads
// field by field.
bool readLegacyMultiHeader(BigEndianReader& in, ZEQ1MultiInfo& m, bool namesOnly)
{
    if (!in.tag("mult"))
        return false;
    in.skip(4);
    m.version = in.int32();
    if (m.version > 3)
        return false;
    in.skip(4);
    m.name = in.text(32);
    if (namesOnly)
        in.skip(176 - 48);
    else
    {
        m.gain = in.float32();
        m.transposeOctaves = in.int32();
        m.transposeSemitones = in.int32();
        m.fineTune = in.int32();
        in.skip(4);
        m.filterCutoff = in.float32();
        m.filterQ = in.float32();
        in.skip(8);
        m.velocityMode = in.int32();
        m.polyphony = in.int32();
        m.playMode = in.int32();
        in.skip(4);
        legacy::readMultiLfo(in, m.lfo1, false);
        legacy::readMultiLfo(in, m.lfo2, false);
        in.skip(36);
    }
    const int32_t marker = in.int32();
    // The marker value tells which of two layouts follows: 184 bytes holding two effects, or 44
    // bytes that are skipped, leaving both effects at their defaults.
    if (marker == ZEQ1MultiInfo::effectMarker)
    {
        if (namesOnly)
            in.skip(184);
        else
        {
            // Each effect block is 28 bytes: id, bypass and five floats. The sync flags stay
            // outside the lambda because the file stores both of them after the second block.
            auto readValues = [&in](ZEQ1EffectInfo& e) {
                e.effectId = in.int32();
                e.bypass = in.int32();
                for (float& v : e.values)
                    v = in.float32();
            };
            readValues(m.effectA);
            readValues(m.effectB);
            m.effectA.syncToHost = in.int32();
            m.effectB.syncToHost = in.int32();
            in.skip(20 + 100);
        }
    }
    else
        in.skip(44);
    m.programCount = in.int32();
    in.skip(8);
    return true;
}

bool readLegacyMulti(InputStream& stream, ZEQ1MultiInfo& multi, bool namesOnly)
{
    BigEndianReader in(stream);
    if (!readLegacyMultiHeader(in, multi, namesOnly))
        return false;
    // programCount keeps the stored number, so slots past the capacity do not exist and slots the
    // data did not reach stay null; users of the record must check both. The same holds for
    // keygroupCount below.
    for (int32_t i = 0; i < multi.programCount && i < ZEQ1MultiInfo::maxPrograms && !in.atEnd(); ++i)
    {
        auto program = std::make_unique<ZEQ1ProgramInfo>();
        legacy::readMultiProgram(in, *program, namesOnly);
        for (int32_t k = 0; k < program->keygroupCount && k < ZEQ1ProgramInfo::maxKeygroups && !in.atEnd(); ++k)
        {
            auto keygroup = std::make_unique<ZEQ1KeygroupInfo>();
            legacy::readMultiKeygroup(in, *keygroup, namesOnly);
            program->keygroups[static_cast<size_t>(k)] = std::move(keygroup);
        }
        // Names-only mode skips the program name, so the substitute names are applied only when
        // the name was really read.
        if (!namesOnly)
        {
            if (program->keygroupCount <= 0)
                program->name = "Empty";
            else if (program->name.isEmpty())
                program->name = "Untitled";
        }
        multi.programs[static_cast<size_t>(i)] = std::move(program);
    }
    return true;
}

bool readLegacyPerformance(InputStream& stream, PerformanceInfo& p)
{
    BigEndianReader in(stream);
    if (!in.tag("perf"))
        return false;
    in.skip(8);
    p.name = in.text(32);
    in.skip(8);
    p.partRangesEnabled = in.int16();
    in.skip(10);
    // The auxiliary effects come before the insert effects in the file, each list led by its own
    // count, so these two calls cannot be swapped.
    p.auxEffectCount = readEffectList(in, p.auxEffects, in.int32(), 0);
    p.insertEffectCount = readEffectList(in, p.insertEffects, in.int32(), 0);
    in.skip(128);
    const int32_t parts = in.int32();
    for (int32_t i = 0; i < parts && i < PerformanceInfo::maxParts && !in.atEnd(); ++i)
    {
        // Four bytes precede every part record and belong to the list, not to readPartRecord.
        // Parts are appended, so the size of the vector is the number read, even when the file
        // announces more.
        in.skip(4);
        auto part = std::make_unique<PartInfo>();
        legacy::readPartRecord(in, *part);
        p.parts.push_back(std::move(part));
    }
    return true;
}

} // namespace zeq
