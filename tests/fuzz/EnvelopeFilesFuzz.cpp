// The envelope editor's file readers (shape files, envelope files, MIDI files as gates) over
// arbitrary bytes, and the envelopes they write.
#include "engine/envelopes/MultiEnvelope.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "support/FuzzSeeds.h"
#include "ui/envelopes/EnvelopeFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Offers the same bytes to three readers, for shape files, envelope files and MIDI files, and
// applies whatever each accepts to one envelope. This function builds the shape seed; the other
// two seeds are literals. After each apply the envelope's point count is checked, and what the
// shape and MIDI readers return is checked before it is applied.
std::string shapeSeed()
{
    std::string bytes;
    // Four arrays of 64 doubles and one closing byte make 4 * 64 * 8 + 1 = 2049 bytes. The second
    // array rises from 0 to 6111 in steps of 97.
    for (int array = 0; array < 4; ++array)
        for (int i = 0; i < 64; ++i)
        {
            const double v = array == 1 ? 97.0 * i : 0.5;
            char b[8];
            std::memcpy(b, &v, 8);
            bytes.append(b, 8);
        }
    bytes.push_back(3);
    return bytes;
}

void check(const zeq::MultiEnvelope& envelope)
{
    if (envelope.getPointCount() > 128)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The MIDI seed needs its explicit length of 34, as it would otherwise end at the first zero
    // byte, right after MThd.
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"shape", shapeSeed()},
                           {"env", "<ENV><p t=\"3F800000\" l=\"3F000000\" c=\"3F000000\" s=\"20\"/>"
                                   "<p t=\"40000000\" l=\"3F800000\" c=\"00000000\" s=\"3\"/></ENV>"},
                           {"midi", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\0\0\xFF\x2F\0",
                                                34)}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The static initialiser runs the installation once, before the first envelope is made.
    static const bool installed = (zeq::modulation::installModulation(), true);
    (void)installed;
    zeq::MultiEnvelope envelope{zeq::String("Fuzz")};

    zeq::ShapeFile shape;
    if (zeq::readShapeFile(bytes, size, shape))
    {
        if (size < zeq::shapeFileSize || shape.count < 0 || shape.count > 63)
            std::abort();
        // All 64 entries must be finite, also those past the count.
        for (int i = 0; i < 64; ++i)
            if (!std::isfinite(shape.curves[i]) || !std::isfinite(shape.times[i]) || !std::isfinite(shape.levels[i]))
                std::abort();
        zeq::applyShapeFile(shape, envelope);
        check(envelope);
    }

    zeq::EnvFile env;
    if (zeq::readEnvFile(reinterpret_cast<const char*>(bytes), size, env))
    {
        zeq::applyEnvFile(env, envelope);
        check(envelope);
    }

    std::vector<zeq::GateNote> notes;
    if (zeq::readMidiNotes(bytes, size, notes))
    {
        for (const zeq::GateNote& n : notes)
            if (n.length < 0.0)
                std::abort();
        zeq::applyNotesAsGates(notes, envelope);
        check(envelope);
    }
    return 0;
}
