// Drum patch text files of any bytes: read into a drum oscillator, every value it takes stays in
// its parameter's range, and a note played with them renders finite samples.
#include "engine/oscillators/synthesis/DrumOscillator.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/SynthTypes.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "support/VoiceHarness.h"
#include "utils/files/VFSHolder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Loads arbitrary text as a drum patch and plays one note with the result. The set-up fills this
// folder path, and each input then writes its bytes to one patch file there, loads it into a new
// oscillator and checks the parameters against the registry's ranges. Only after that does the
// voice harness render the note, whose samples must all be finite.
std::filesystem::path folder;

// Walks the parameters by index and looks up each range by id. Only float and int kinds are
// checked, and a parameter without a range passes, except that a float must still be finite.
void checkRanges(const zeq::DrumOscillator& drum)
{
    zeq::ParameterRegistry& registry = zeq::ParameterRegistry::instance();
    for (unsigned i = 0; i < drum.getParameterCount(); ++i)
    {
        const zeq::ParameterInfoBase* info = drum.getParameterAt(i);
        const unsigned id = info->getId();
        if (info->getKind() == zeq::FloatKind)
        {
            const auto& d = registry.findFloat(id);
            const float v = drum.getFloatParameter(id);
            // The finite test has to be there besides the range: both comparisons are false for
            // NaN, which would otherwise pass.
            if (!std::isfinite(v) || (d.hasRange() && (v < d.minimum || v > d.maximum)))
                zeq::fuzz::fail("a float value outside its range");
        }
        else if (info->getKind() == zeq::IntKind)
        {
            const auto& d = registry.findInt(id);
            const int v = drum.getIntParameter(id);
            if (d.hasRange() && (v < d.minimum || v > d.maximum))
                zeq::fuzz::fail("an int value outside its range");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    zeq::registerSynthTypes();
    folder = zeq::fuzz::scratchFolder("DrumPatch");
    // The seeds differ in form as well as in values: the kick ends its lines with CR LF and the
    // snare with LF alone, while odd has spaces around the equals sign, missing numbers, inf, nan
    // and empty keys.
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"kick", "Drum patch\r\nOscWave=Sine\r\nOscFreq=55Hz\r\nOscAtk=0ms\r\nOscDcy=450ms\r\n"
                  "ModMode=Decay\r\nModRate=60 ms\r\nModAmt=24sm\r\nNFilMod=LP\r\n"
                  "NFilFrq=3000Hz\r\nNFilQ=0.7\r\nNEnvMod=Exp\r\nNEnvAtk=0ms\r\n"
                  "NEnvDcy=80ms\r\nDistAmt=20\r\nMix=80/20\r\nEQFreq=120Hz\r\n"
                  "EQGain=6dB\r\nOscVel=50%\r\nNVel=75%\r\nModVel=0%\r\n"},
         {"snare", "snare\nOscWave=Triangle\nOscFreq=180Hz\nModMode=Noise\nModRate=900Hz\n"
                   "NFilMod=BP\nNFilFrq=5000Hz\nNFilQ=4\nNEnvMod=Linear\nMix=30/70\n"},
         {"odd", "x\n  ModRate = inf ms \t\nMix=/\nMix=-5/4\nOscFreq=-1e30Hz\nNFilQ=nan\n"
                 "EQGain=1e39dB\n=\n==\nOscAtk=ms\nModRate=m\n"},
         // Huge claims in a small file: times, rates and frequencies far past any range, digits by
         // the hundred, and a key with no line end.
         {"huge-claims", "p\nOscDcy=4294967296000ms\nModRate=1e300Hz\nOscFreq=" + std::string(400, '9') +
                             "Hz\nNEnvDcy=-2147483648ms\nMix=4294967295/4294967295\nEQFreq=" +
                             std::string(300, '7')}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = folder / "patch.txt";
    {
        // The inner scope closes the stream, so the bytes are in the file before loadPatchFile()
        // opens it. Truncating drops the rest of a longer earlier input.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zeq::DrumOscillator drum;
    // Any text counts as a patch, an empty one included, so a refusal is a failure here and not a
    // normal outcome.
    if (!drum.loadPatchFile(zeq::Path(file.string().c_str())))
        zeq::fuzz::fail("a patch text was refused");
    checkRanges(drum);

    zeqtest::VoiceHarness harness(44100.0f);
    zeqtest::VoiceScript script;
    // Note and velocity come from the size alone, so an input always replays the same way. Both
    // stay within 0 to 127: a size of 100 gives note 100 and velocity 700 % 128 = 60.
    script.note = static_cast<int>(size % 128);
    script.velocity = static_cast<int>((size * 7) % 128);
    // Long enough for the attack and the first of the decay; longer renders only repeat it.
    script.maxFrames = 1024;
    script.span = 64;
    const zeqtest::VoiceRun run = harness.playDirect(drum, script);
    for (const auto& channel : run.channels)
        for (float v : channel)
            if (!std::isfinite(v))
                zeq::fuzz::fail("a sample that is not finite");
    return 0;
}
