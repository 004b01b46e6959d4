/*
 * Builds whole test files in memory by passing one BigEndianWriter down a chain of free functions,
 * each appending its chunk at the end, so the order of the calls is the file layout. Three
 * families of layouts share the small writers: preset and performance files made of tagged chunks,
 * multi files made of untagged fixed blocks, and bank files that wrap multis in a folder tree.
 * Lists are a 32-bit count followed by the items, and some functions write only the count and
 * leave the items to their caller. Reserved areas are written as zeros so that later fields keep
 * their offsets. Only the bank file goes back to overwrite earlier bytes, because its header holds
 * offsets known later.
 */
#pragma once

// Writes the legacy sound-bank chunks byte by byte, big-endian, in their documented fixed layouts,
// from the same records the readers fill: the tests and the fuzz seeds build their preset, multi,
// performance and bank files with it. Every chunk writer checks that it wrote its documented size.
#include "engine/import/legacy/LegacyBankRecords.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeq::test
{

// Grows bytes at the end; apart from putInt32At, no method here touches what was already written.
// Callers note size() before a chunk to measure it afterwards.
class BigEndianWriter
{
public:
    std::string bytes;

    size_t size() const { return bytes.size(); }
    void raw(const std::string& s) { bytes += s; }
    // Copies exactly four characters, so t must have that many; shorter names are padded by the
    // caller, as in "env ".
    void tag(const char* t) { bytes.append(t, 4); }
    void zeros(size_t n) { bytes.append(n, '\0'); }
    void int8(int v) { bytes.push_back(static_cast<char>(v)); }
    // Keeps the low 16 bits, so -1 becomes ff ff.
    void int16(int v)
    {
        bytes.push_back(static_cast<char>((v >> 8) & 0xff));
        bytes.push_back(static_cast<char>(v & 0xff));
    }
    // Takes 64 bits so that signed values, unsigned words and sizes all pass through one method;
    // the cast keeps the value modulo 2^32. 777 (0x309) is written 00 00 03 09, and -1 as ff ff ff
    // ff.
    void int32(int64_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((u >> shift) & 0xff));
    }
    void int64(int64_t v)
    {
        // High half first. The shift is done on the unsigned value, so a negative number splits
        // into plain halves: -1 gives eight ff bytes.
        int32(static_cast<int64_t>(static_cast<uint64_t>(v) >> 32));
        int32(static_cast<int64_t>(static_cast<uint64_t>(v) & 0xffffffffu));
    }
    void float32(float f)
    {
        // Copies the bit pattern instead of converting the value, so 1.0f is written 3f 80 00 00.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        int32(u);
    }
    // A NUL-padded text field.
    void text(const std::string& s, size_t width)
    {
        // Longer text is cut to width, and text of exactly width characters leaves no NUL at the
        // end.
        std::string field = s.substr(0, width);
        field.resize(width, '\0');
        bytes += field;
    }
    // A field whose first byte is the length of the text after it.
    void lengthPrefixed(const std::string& s, size_t width, int lengthByte = -1)
    {
        // width counts the length byte too, so it must be at least 1 and leaves width - 1 bytes
        // for the text.
        std::string field(width, '\0');
        // With the default -1 the byte holds the size of s; a value from 0 up replaces it, so a
        // test can state a length that disagrees with the text.
        field[0] = static_cast<char>(lengthByte >= 0 ? lengthByte : static_cast<int>(s.size()));
        std::memcpy(&field[1], s.data(), std::min(s.size(), width - 1));
        bytes += field;
    }
    // Overwrites four bytes in place, so nothing after them moves. The four bytes must already
    // exist: an offset beyond the end makes std::string throw, and one within the last three bytes
    // would lengthen the buffer.
    void putInt32At(size_t offset, int64_t v)
    {
        BigEndianWriter w;
        w.int32(v);
        bytes.replace(offset, 4, w.bytes);
    }
};

// start is w.size() from before the chunk. This catches a field added, dropped or of the wrong
// width, but not two fields of one size in the wrong order.
inline void expectSize(const BigEndianWriter& w, size_t start, size_t size, const char* what)
{
    if (w.size() - start != size)
        throw std::logic_error(std::string("fixture chunk of the wrong size: ") + what);
}

inline void writeEnvelope(BigEndianWriter& w, const EnvelopeInfo& e)
{
    const size_t start = w.size();
    // 4 bytes of tag, ten floats and 48 reserved bytes make 92. The two 0.0f entries hold the
    // place of slots that are not filled from the record.
    w.tag("env ");
    for (float f : {e.attackTime, 0.0f, e.decayTime, e.sustainLevel, e.releaseTime, e.velocityToAttack,
                    e.velocityToDecay, e.velocityAmount, 0.0f, e.holdTime})
        w.float32(f);
    w.zeros(48);
    expectSize(w, start, 92, "env");
}

inline void writeLfo(BigEndianWriter& w, const LfoInfo& l)
{
    const size_t start = w.size();
    w.tag("lfo ");
    w.int32(l.waveform);
    w.float32(l.rate);
    w.float32(l.delay);
    w.float32(l.depth);
    w.int32(l.mode);
    w.zeros(12 + 32);
    expectSize(w, start, 68, "lfo");
}

inline void writeEffect(BigEndianWriter& w, const EffectInfo& e)
{
    // The fixed fields and padding take 44 of the 140 bytes, so floatParams and intParams must
    // have 24 elements between them; resizing either array in the record makes the check below
    // throw.
    const size_t start = w.size();
    w.tag("effx");
    w.int32(e.effectId);
    w.int32(e.bypass);
    for (float f : e.floatParams)
        w.float32(f);
    for (int32_t v : e.intParams)
        w.int32(v);
    w.int32(e.syncToHost);
    w.zeros(4 + 24);
    expectSize(w, start, 140, "effx");
}

// One sample reference entry: the kind word and its body.
inline void writeSampleLink(BigEndianWriter& w, int kind, const std::string& text)
{
    w.int32(kind);
    // Any other kind is the bare kind word, with no body at all.
    if (kind < 1 || kind > 4)
        return;
    w.tag("SRf1");
    w.int32(11);
    w.int32(22);
    w.int32(33);
    // Kind 1 has a fixed 64-byte name, 88 bytes in all. Kinds 2 and 3 store the text's length and
    // then the unpadded text: "a.wav" takes 20 + 8 + 5 = 33 bytes. Kind 4 ends after the common 20
    // bytes and ignores text. As the length varies, there is no size check here.
    if (kind == 1)
    {
        w.int32(0);
        w.text(text, 64);
    }
    else if (kind == 2 || kind == 3)
    {
        w.zeros(4);
        w.int32(static_cast<int64_t>(text.size()));
        w.raw(text);
    }
}

// One entry of a keygroup's sample list; kind is written as given, even outside 1 to 4.
struct SampleEntry
{
    int kind;
    std::string text;
};

// Writes a fixed part of 832 bytes and then the variable sample lists, each with its own count.
// The two markers are 16-bit words in the fixed part that a test can set to other values.
inline void writeKeygroup(BigEndianWriter& w, const KeygroupInfo& k,
                          const std::vector<std::vector<SampleEntry>>& lists = {}, int marker1 = 0,
                          int marker2 = 4)
{
    const size_t start = w.size();
    w.tag("keyg");
    for (int32_t v : {k.lowKey, k.highKey, k.lowVelocity, k.highVelocity, k.rootKey})
        w.int32(v);
    w.zeros(16);
    for (int32_t v : {k.coarseTune, k.fineTune, k.fixedPitch, 0, k.pitchBendRange})
        w.int32(v);
    w.zeros(4);
    w.int32(k.pitchModSource);
    w.float32(k.pitchModAmount);
    w.float32(k.gain);
    w.zeros(4);
    w.int32(k.ampModSource);
    w.float32(k.ampModAmount);
    w.float32(k.pan);
    w.int32(k.panModSource);
    w.float32(k.panModAmount);
    w.int32(k.filterType);
    w.float32(k.filterCutoff);
    w.float32(k.filterQ);
    w.zeros(4);
    w.float32(k.filterKeyTracking);
    w.float32(k.filterEnvAmount);
    w.int32(k.cutoffModSource);
    w.float32(k.cutoffModAmount);
    w.zeros(8);
    w.int32(k.driveType);
    w.float32(k.driveAmount);
    w.int32(k.driveModSource);
    w.float32(k.driveModAmount);
    w.int32(k.modControllerNumber);
    w.zeros(4);
    w.float32(k.sampleStart);
    w.zeros(8);
    // Checked before the nested chunks so that an error among the fields above is reported as the
    // head's; the later check measures from the same start.
    expectSize(w, start, 176, "keyg head");
    writeEnvelope(w, k.pitchEnvelope);
    writeEnvelope(w, k.ampEnvelope);
    writeEnvelope(w, k.filterEnvelope);
    writeLfo(w, k.lfo1);
    writeLfo(w, k.lfo2);
    w.zeros(8);
    w.int16(marker1);
    w.zeros(16);
    w.int16(marker2);
    w.zeros(8 + 32 + 4 + 32 + 8 + 124 + 4);
    // The number of lists is the last word of the 832 bytes, so the check comes before the lists
    // themselves.
    w.int32(static_cast<int64_t>(lists.size()));
    expectSize(w, start, 832, "keyg");
    for (const auto& list : lists)
    {
        w.int32(static_cast<int64_t>(list.size()));
        for (const SampleEntry& e : list)
            writeSampleLink(w, e.kind, e.text);
    }
}

// tag can be replaced but needs at least four characters. The layer carries a keygroup of its own,
// written without sample lists, which makes the chunk 92 + 832 + 132 = 1056 bytes. The count of
// the further keygroups is not written here: presetFile adds it next.
inline void writeLayer(BigEndianWriter& w, const LayerInfo& l, const std::string& tag = "layr")
{
    const size_t start = w.size();
    w.tag(tag.c_str());
    w.text(l.name.toStdString(), 32);
    w.zeros(4 + 16);
    w.int32(l.fineTune);
    w.zeros(16);
    w.int32(l.keyMode);
    w.float32(l.portamentoTime);
    w.int32(l.mute);
    w.int32(l.triggerMode);
    expectSize(w, start, 92, "layr head");
    writeKeygroup(w, l.layerKeygroup);
    w.zeros(4 + 128);
}

// A preset chunk with its effect lists; the layers follow separately.
inline void writePresetChunk(BigEndianWriter& w, const PresetInfo& p, bool pr51,
                             const std::vector<EffectInfo>& inserts, size_t otherEffects = 0,
                             const std::vector<std::string>& names = {})
{
    // Only the head has a fixed size. Without effects and names the whole chunk is 100 + 136 + 12
    // + 128 = 376 bytes, or 380 as pr51.
    const size_t start = w.size();
    w.tag(pr51 ? "pr51" : "pres");
    w.text(p.name.toStdString(), 32);
    w.int32(0);
    // The extra word of pr51 stands at offset 40, where the other form has the gain, and moves
    // every later field by four bytes.
    if (pr51)
        w.int32(777);
    w.float32(p.gain);
    w.int32(p.transposeOctaves);
    w.int32(p.transposeSemitones);
    w.int32(p.fineTune);
    w.int32(0);
    w.int32(p.velocityMode);
    w.int32(p.polyphony);
    w.zeros(16);
    w.int32(p.playMode);
    w.zeros(12);
    expectSize(w, start, pr51 ? 104 : 100, "pres head");
    writeLfo(w, p.lfo1);
    writeLfo(w, p.lfo2);
    w.int32(static_cast<int64_t>(inserts.size()));
    for (const EffectInfo& e : inserts)
        writeEffect(w, e);
    // Entries of this second list are 16 bytes longer than inserts: 156 instead of 140.
    w.int32(static_cast<int64_t>(otherEffects));
    for (size_t i = 0; i < otherEffects; ++i)
    {
        EffectInfo other;
        other.effectId = 9999;
        writeEffect(w, other);
        w.zeros(16);
    }
    w.int32(static_cast<int64_t>(names.size()));
    for (const std::string& n : names)
        w.text(n, 32);
    w.zeros(128);
}

// samples runs parallel to keygroups by index. It may be shorter: keygroups beyond its end get no
// lists.
struct LayerFixture
{
    LayerInfo info;
    std::vector<KeygroupInfo> keygroups;
    std::vector<std::vector<std::vector<SampleEntry>>> samples; // per keygroup, its lists
};

// version goes into the header only and does not change the layout; pr51 does. With no effects and
// no layers the file is 12 + 376 + 4 = 392 bytes.
inline std::string presetFile(const PresetInfo& p, const std::vector<EffectInfo>& inserts,
                              const std::vector<LayerFixture>& layers, bool pr51 = false, int version = 5)
{
    BigEndianWriter w;
    w.tag("mult");
    w.int32(0);
    w.int32(version);
    writePresetChunk(w, p, pr51, inserts);
    w.int32(static_cast<int64_t>(layers.size()));
    for (const LayerFixture& l : layers)
    {
        writeLayer(w, l.info);
        w.int32(static_cast<int64_t>(l.keygroups.size()));
        for (size_t k = 0; k < l.keygroups.size(); ++k)
            writeKeygroup(w, l.keygroups[k], k < l.samples.size() ? l.samples[k] : std::vector<std::vector<SampleEntry>>{});
    }
    return w.bytes;
}

inline void writePart(BigEndianWriter& w, const PartInfo& p, const std::vector<EffectInfo>& inserts,
                      int marker = 0, int64_t effectCount = -1)
{
    const size_t start = w.size();
    w.text(p.bankName.toStdString(), 32);
    w.text(p.programName.toStdString(), 32);
    w.text(p.outputName.toStdString(), 32);
    w.float32(p.gain);
    w.float32(p.pan);
    w.int16(p.midiChannel);
    w.int16(p.enabled);
    w.zeros(8);
    w.int16(p.rangeEnabled);
    w.int16(p.lowKey);
    w.int16(p.highKey);
    w.zeros(4);
    w.int16(p.lowVelocity);
    w.int16(p.highVelocity);
    w.zeros(10);
    w.int16(p.keySwitch);
    w.int16(p.keySwitchKey);
    w.int16(p.insertsOn);
    w.zeros(14 + 2 + 4);
    expectSize(w, start, 166, "part head");
    // effectCount from 0 up is written instead of the real number, while the effects that follow
    // stay those of inserts, so a test can make the two disagree.
    w.int32(effectCount >= 0 ? effectCount : static_cast<int64_t>(inserts.size()));
    for (const EffectInfo& e : inserts)
        writeEffect(w, e);
    w.int32(marker);
    // Markers 0 and 4 are followed by 16 more bytes; other values go straight on to the streaming
    // word.
    if (marker == 0 || marker == 4)
        w.zeros(16);
    w.int32(p.streaming);
    w.zeros(104);
}

struct PartFixture
{
    PartInfo info;
    std::vector<EffectInfo> inserts;
};

// The head is 64 bytes, so the count of aux effects stands at offset 64. Each part is preceded by
// four zero bytes that writePart does not write.
inline std::string performanceFile(int partRangesEnabled, const std::vector<EffectInfo>& aux,
                                   const std::vector<EffectInfo>& inserts, const std::vector<PartFixture>& parts,
                                   const std::string& name = "Show")
{
    BigEndianWriter w;
    w.tag("perf");
    w.zeros(8);
    w.text(name, 32);
    w.zeros(8);
    w.int16(partRangesEnabled);
    w.zeros(10);
    w.int32(static_cast<int64_t>(aux.size()));
    for (const EffectInfo& e : aux)
        writeEffect(w, e);
    w.int32(static_cast<int64_t>(inserts.size()));
    for (const EffectInfo& e : inserts)
        writeEffect(w, e);
    w.zeros(128);
    w.int32(static_cast<int64_t>(parts.size()));
    for (const PartFixture& p : parts)
    {
        w.zeros(4);
        writePart(w, p.info, p.inserts);
    }
    return w.bytes;
}

// Forty bytes with no tag or padding. The slots differ from writeEnvelope's: sustain is the sixth
// float here and the fourth there, so the two cannot share a list.
inline void writeMultiEnvelope(BigEndianWriter& w, const ZEQ1EnvelopeInfo& e)
{
    for (float f : {e.attackTime, 0.0f, e.decayTime, 0.0f, 0.0f, e.sustainLevel, e.releaseTime, e.velocityToAttack,
                    e.velocityAmount, 0.0f})
        w.float32(f);
}

inline void writeMultiLfo(BigEndianWriter& w, const ZEQ1LfoInfo& l)
{
    w.int32(l.waveform);
    w.float32(l.rate);
    w.float32(l.delay);
    w.float32(l.depth);
    w.int32(l.mode);
}

// Unlike writeKeygroup, this has no sample lists: one sample link sits inside the fixed 556 bytes.
// lengthByte is handed on to the name's length prefix.
inline void writeMultiKeygroup(BigEndianWriter& w, const ZEQ1KeygroupInfo& k, int lengthByte = -1)
{
    const size_t start = w.size();
    for (int32_t v : {k.lowKey, k.highKey, k.lowVelocity, k.highVelocity, k.rootKey, k.coarseTune, k.fineTune,
                      k.fixedPitch, 0, k.pitchBendRange})
        w.int32(v);
    w.float32(k.pitchEnvAmount);
    w.int32(k.pitchModSource);
    w.float32(k.pitchModAmount);
    w.float32(k.gain);
    w.zeros(4);
    w.int32(k.ampModSource);
    w.float32(k.ampModAmount);
    w.float32(k.pan);
    w.int32(k.panModSource);
    w.float32(k.panModAmount);
    w.int32(k.filterType);
    w.float32(k.filterCutoff);
    w.float32(k.filterQ);
    w.zeros(8);
    w.float32(k.filterEnvAmount);
    w.int32(k.cutoffModSource);
    w.float32(k.cutoffModAmount);
    expectSize(w, start, 112, "multi keygroup head");
    writeMultiEnvelope(w, k.pitchEnvelope);
    writeMultiEnvelope(w, k.ampEnvelope);
    writeMultiEnvelope(w, k.filterEnvelope);
    writeMultiLfo(w, k.lfo1);
    writeMultiLfo(w, k.lfo2);
    w.int32(k.modControllerNumber);
    // The link is measured from its own start, since it begins 276 bytes into the keygroup.
    const size_t link = w.size();
    w.zeros(10);
    w.lengthPrefixed(k.sampleLink.sampleName.toStdString(), 64, lengthByte);
    w.zeros(66);
    expectSize(w, link, 140, "multi sample link");
    w.zeros(4 + 8);
    w.float32(k.filterKeyTracking);
    w.float32(k.driveAmount);
    w.float32(k.sampleStart);
    w.zeros(32 + 8);
    w.int32(k.driveModSource);
    w.float32(k.driveModAmount);
    w.zeros(68);
    expectSize(w, start, 556, "multi keygroup");
}

// Writes the count but not the keygroups: the caller must append that many after the 2000 reserved
// bytes. The default keygroup is embedded in the program and not counted.
inline void writeMultiProgram(BigEndianWriter& w, const ZEQ1ProgramInfo& p, int64_t keygroupCount)
{
    const size_t start = w.size();
    w.zeros(8);
    w.int32(p.keyMode);
    w.float32(p.portamentoTime);
    w.int32(p.fineTune);
    w.zeros(8);
    writeMultiKeygroup(w, p.defaultKeygroup);
    w.int32(p.mute);
    w.text(p.name.toStdString(), 32);
    w.int32(p.triggerMode);
    w.zeros(4 + 84);
    w.int32(keygroupCount);
    w.zeros(2000);
    expectSize(w, start, 2716, "multi program");
}

struct MultiProgramFixture
{
    ZEQ1ProgramInfo info;
    std::vector<ZEQ1KeygroupInfo> keygroups;
};

// programCount from 0 up replaces the real number of programs, as effectCount does in writePart.
inline void writeMulti(BigEndianWriter& w, const ZEQ1MultiInfo& m, const std::vector<MultiProgramFixture>& programs,
                       bool withEffects = true, int64_t programCount = -1)
{
    const size_t start = w.size();
    w.tag("mult");
    w.zeros(4);
    w.int32(m.version);
    w.zeros(4);
    w.text(m.name.toStdString(), 32);
    w.float32(m.gain);
    w.int32(m.transposeOctaves);
    w.int32(m.transposeSemitones);
    w.int32(m.fineTune);
    w.zeros(4);
    w.float32(m.filterCutoff);
    w.float32(m.filterQ);
    w.zeros(8);
    w.int32(m.velocityMode);
    w.int32(m.polyphony);
    w.int32(m.playMode);
    w.zeros(4);
    writeMultiLfo(w, m.lfo1);
    writeMultiLfo(w, m.lfo2);
    w.zeros(36);
    expectSize(w, start, 176, "mult head");
    // The word at offset 176 tells the two forms apart: the marker before an effect block, or 0
    // before 44 zero bytes. The programs' count therefore stands at offset 364 or 224.
    if (withEffects)
    {
        w.int32(ZEQ1MultiInfo::effectMarker);
        for (const ZEQ1EffectInfo* e : {&m.effectA, &m.effectB})
        {
            w.int32(e->effectId);
            w.int32(e->bypass);
            // The 364-byte total holds only if each effect has five values.
            for (float v : e->values)
                w.float32(v);
        }
        // Both sync words come after both effects, not inside each one.
        w.int32(m.effectA.syncToHost);
        w.int32(m.effectB.syncToHost);
        w.zeros(20 + 100);
        expectSize(w, start, 364, "mult with effects");
    }
    else
    {
        w.int32(0);
        w.zeros(44);
        expectSize(w, start, 224, "mult without effects");
    }
    w.int32(programCount >= 0 ? programCount : static_cast<int64_t>(programs.size()));
    w.zeros(8);
    for (const MultiProgramFixture& p : programs)
    {
        writeMultiProgram(w, p.info, static_cast<int64_t>(p.keygroups.size()));
        for (const ZEQ1KeygroupInfo& k : p.keygroups)
            writeMultiKeygroup(w, k);
    }
}

inline std::string multiFile(const ZEQ1MultiInfo& m, const std::vector<MultiProgramFixture>& programs,
                             bool withEffects = true)
{
    BigEndianWriter w;
    writeMulti(w, m, programs, withEffects);
    return w.bytes;
}

// A bank file: header, directory (below version 3), sample table and the samples. A directory
// entry is a folder with entries or a multi.
struct BankEntry
{
    // Decides which other members are written: a folder uses entries alone, a multi uses multi and
    // programs.
    std::string folder; // empty: a multi
    std::vector<BankEntry> entries;
    ZEQ1MultiInfo multi;
    std::vector<MultiProgramFixture> programs;
};

struct BankSample
{
    std::string name;
    std::string data; // header and frames as the bank sample reader reads them
};

// Calls itself for folders, so each level starts with its own count and an empty folder is a count
// of 0. Folder names are cut at 32 bytes.
inline void writeDirectory(BigEndianWriter& w, const std::vector<BankEntry>& entries)
{
    w.int32(static_cast<int64_t>(entries.size()));
    for (const BankEntry& e : entries)
    {
        if (!e.folder.empty())
        {
            w.int32(1);
            w.text(e.folder, 32);
            writeDirectory(w, e.entries);
        }
        else
        {
            w.int32(0);
            w.zeros(4);
            writeMulti(w, e.multi, e.programs);
        }
    }
}

// Lays out header, directory, sample data and then the sample table; writing the table last means
// its offsets are already known.
inline std::string bankFile(int version, const std::vector<BankEntry>& directory,
                            const std::vector<BankSample>& samples, const char* magic = "ZEQ ")
{
    BigEndianWriter w;
    w.tag(magic);
    w.zeros(4);
    w.int32(version);
    const bool wide = version >= 2;
    const size_t offsets = w.size();
    // Placeholders for the offsets of directory, sample data and sample table. They are 8 bytes
    // wide from version 2 on, else 4, so the header ends at 164 or 152.
    for (int i = 0; i < 3; ++i)
        wide ? w.int64(0) : w.int32(0);
    w.zeros(128);
    // Writes the value at the placeholder's own width, so the replacement keeps the length and no
    // later offset shifts.
    const auto patch = [&](int index, int64_t value) {
        BigEndianWriter v;
        wide ? v.int64(value) : v.int32(value);
        w.bytes.replace(offsets + static_cast<size_t>(index) * (wide ? 8 : 4), v.bytes.size(), v.bytes);
    };
    if (version < 3)
    {
        // The offset must be taken before the directory is appended; in version 1 it is 152.
        patch(0, static_cast<int64_t>(w.size()));
        writeDirectory(w, directory);
    }
    else
        patch(0, -1);
    const size_t dataBase = w.size();
    patch(1, static_cast<int64_t>(dataBase));
    std::vector<int64_t> dataOffsets;
    for (const BankSample& s : samples)
    {
        // Relative to the start of the data, unlike the header's offsets, which count from the
        // start of the file. Samples of 100 and 50 bytes get 0 and 100.
        dataOffsets.push_back(static_cast<int64_t>(w.size() - dataBase));
        w.raw(s.data);
    }
    patch(2, static_cast<int64_t>(w.size()));
    w.int32(static_cast<int64_t>(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        w.int32(0);
        w.int16(0);
        w.int32(0);
        w.lengthPrefixed(samples[i].name, 64);
        w.zeros(66);
        // An entry is 140 bytes plus this offset, 148 in version 2 and up; version 1 has 144 and
        // the 220 bytes below, 364 in all.
        wide ? w.int64(dataOffsets[i]) : w.int32(dataOffsets[i]);
        if (version == 1)
            w.zeros(220);
    }
    return w.bytes;
}

} // namespace zeq::test
