/*
 * Finds a built-in cabinet response by its composed name and turns its 16-bit samples into floats
 * at the wanted rate. loadBoxModel() converts directly at the table's own rate and otherwise goes
 * through a scratch buffer and the resampler.
 */
#include "engine/dsp/cabinets/BoxModels.h"

#include "engine/dsp/filters/IIRFilter.h"
#include "utils/vector/Vector.h"

#include <cmath>
#include <cstring>
#include <string>

namespace zeq
{

BoxModelData findBoxModelData(int model, int microphone)
{
    const std::string name = "Model" + std::to_string(model) + ".dat" + std::to_string(microphone);
    // The fallback when the loop, which ends at the entry with a null name, finds no match.
    const BoxModelEntry* found = &kBoxModelTable[0];
    for (const BoxModelEntry* e = kBoxModelTable; e->name != nullptr; ++e)
        if (name == e->name)
        {
            found = e;
            break;
        }
    // Two bytes make one sample.
    return {found->byteSize / 2, found->samples};
}

void loadBoxModel(std::vector<float>& output, double sampleRate, int model, int microphone)
{
    const BoxModelData data = findBoxModelData(model, microphone);
    if (sampleRate == kBoxModelRate)
    {
        output.resize(data.count);
        int16ToFloatScaled(data.samples, output.data(), data.count);
        return;
    }
    std::vector<float> scratch(data.count);
    int16ToFloatScaled(data.samples, scratch.data(), data.count);
    const double rounded = std::round(sampleRate);
    // Converting NaN or an out-of-range double to int is undefined, so such rates become 0.
    const int rate = std::isfinite(rounded) && rounded > 0.0 && rounded < 2147483647.0 ? static_cast<int>(rounded) : 0;
    resampleBuffer(static_cast<int>(kBoxModelRate), rate, static_cast<int>(data.count), scratch.data(), output);
    // At 88200 Hz there are about twice as many samples, so each is halved.
    if (!output.empty())
        vecScale(static_cast<std::uint32_t>(output.size()), output.data(),
                 static_cast<float>(kBoxModelRate / sampleRate));
}

} // namespace zeq
