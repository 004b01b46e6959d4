// SFZ text files over arbitrary bytes: the import either refuses the file or gives a whole program
// whose layers hold keygroups with one player each, and whose layer rules target only its layers.
#include "engine/import/sfz/SfzImporter.h"
#include "engine/processing/EventProcessor.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "utils/files/VFSHolder.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// Puts each input into one scratch file, imports it by path as an SFZ program and walks the
// result. The initializer sets this path once, before the first input, and every input then
// overwrites the same file, so inputs can't run side by side in one folder. A refused import ends
// the input early; an accepted one has its keygroups, its event processors and the targets of its
// layer rules checked in turn.
juce::File textFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    zeq::fuzz::scratchFolder("SfzText");
    // Set here rather than at static initialization, after the scratch folder has been asked for.
    textFile = juce::File(zeq::fuzz::scratchFile("input.sfz"));
    // The first two seeds are well-formed variety: CRLF and LF line ends, note names and numbers,
    // a backslash path, a name with a space. The kit's groups split controller 64 into 0-63 and
    // 64-127. The loop_start of 4000000000 is above the signed 32-bit limit of 2147483647 but
    // below the unsigned one of 4294967295.
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"kit.sfz", "// kit\r\n<control> default_path=Samples\r\n<group> name=Drums volume=-6 locc64=0 hicc64=63\r\n"
                     "<region> sample=Kick Hard.wav key=c2\r\n<region>\r\n sample=sub\\Snare.wav lokey=d2 hikey=e2\r\n"
                     "<group> locc64=64 hicc64=127\r\n<region> sample=x.wav trigger=release rt_decay=0\r\n"},
         {"cycle.sfz", "<global> ampeg_release=0.3\n<group> seq_position=1\n<region> lokey=-1 fil_type=lpf_2p "
                       "cutoff=2000 resonance=6 loop_mode=one_shot loop_start=4000000000 loop_end=-7\n"
                       "<group> seq_position=2\n<region> fil_type=hpf_1p pitch_keycenter=a-1\n<control> polyphony=8\n<control>\n"},
         {"bad.sfz", "<region> lokey=1\n<curve>\n"},
         // Huge claims in a small file: voice counts, sequence positions, offsets and loop points
         // near 2^31 and 2^32.
         {"huge-claims.sfz", "<control> polyphony=2147483647\n<group> seq_length=2147483647 "
                             "seq_position=2147483647 locc64=-2147483648 hicc64=2147483647\n"
                             "<region> sample=a.wav offset=4294967295 end=4294967295 loop_start=4294967294 "
                             "loop_end=4294967295 key=2147483647 lovel=-2147483648 hivel=2147483647\n"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Replaces the whole content, so no tail of a longer earlier input remains. JUCE deletes the
    // file when the size is 0, so an empty input tests the import of a missing file.
    textFile.replaceWithData(data, size);
    std::unique_ptr<zeq::Program> program(
        zeq::importSfz(zeq::Path(textFile.getFullPathName().toRawUTF8()), false, nullptr));
    if (program == nullptr)
        return 0;
    // Kept for two uses: the walk over the keygroups and, further down, the list that rule targets
    // are looked up in.
    const auto& layers = program->getLayers();
    for (zeq::Layer* layer : layers)
        for (zeq::Keygroup* keygroup : layer->getKeygroups())
            if (keygroup->getOscillators().size() != 1 || keygroup->getControlSignalSources().size() != 5)
                zeq::fuzz::fail("a keygroup without its player and sources");
    // None is fine too: a program without layer rules need not have a processor.
    if (program->getEventProcessors().size() > 1)
        zeq::fuzz::fail("more than one event processor");
    // Processors of another type are skipped. Targets are compared by address, so an element that
    // merely equals a layer, or a layer of another program, fails. The nodes looked at are the
    // direct children of the root.
    for (zeq::EventProcessor* processor : program->getEventProcessors())
        if (auto* rules = dynamic_cast<zeq::Dimension*>(processor))
            for (const auto& node : rules->getRoot().getChildren())
                for (zeq::Element* target : node->getTargets())
                    if (std::find(layers.begin(), layers.end(), target) == layers.end())
                        zeq::fuzz::fail("a layer rule targets no layer of the program");
    return 0;
}
