/*
 * Builds the parameter descriptions and value maps that the grain players register, and matches
 * the rows an engine renders to the channels a voice is given. The parameter helpers only assemble
 * objects, and registerGrainFloat alone also enters its result in the registry. grainRenderRows
 * runs in the render instead and takes its extra memory from the render's scratch arena.
 */
#include "engine/oscillators/granular/GrainPlayerParts.h"

#include "engine/oscillators/OscillatorParameters.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>

namespace zeq
{

unsigned registerGrainFloat(const char* name, const char* display, float low, float high, float value,
                            ParameterUnit unit, boost::shared_ptr<ParameterMapper> mapper,
                            std::int32_t option)
{
    ParameterDescription<float> d(String(name), value, ParameterRange<float>{low, high}, unit, option,
                                  mapper);
    d.displayName = String(display);
    return ParameterRegistry::instance().registerFloat(d);
}

boost::shared_ptr<ParameterMapper> grainCurve(float middle, float low, float high)
{
    return boost::shared_ptr<ParameterMapper>(
        new CurveMapper(0.5f, middle, ParameterRange<float>{low, high}));
}

boost::shared_ptr<ParameterMapper> grainLogMap(float low, float high, double offset)
{
    return boost::shared_ptr<ParameterMapper>(new LogMapper(ParameterRange<float>{low, high}, offset));
}

ParameterDescription<int> grainListDescription(const char* name, const char* display, int defaultValue,
                                               int first, std::vector<String> texts)
{
    // The range includes both ends: three texts from first 1 give 1 to 3.
    const int last = first + static_cast<int>(texts.size()) - 1;
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{first, last}, NoUnit,
                                namedValuesStyle);
    d.displayName = String(display);
    // The texts are captured by value because the formatter outlives this call; the index test
    // keeps a value outside the list from reading past the vector.
    d.formatter = [texts, first](const ParameterOwner*, int v)
    {
        const int i = v - first;
        return i >= 0 && i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : String("");
    };
    return d;
}

float** grainRenderRows(RenderContext& context, float** outputs, float** local, int capacity, int rows,
                        int given, unsigned frames)
{
    if (rows == given)
        return outputs;
    ScratchArena& scratch = context.getRenderArena();
    for (int c = 0; c < std::min(rows, capacity); ++c)
    {
        // With two rows for one output, local[0] is that output and local[1] is scratch that does
        // not reach the outputs.
        local[c] = c < given ? outputs[c] : static_cast<float*>(scratch.allocate(frames * sizeof(float)));
        if (local[c] == nullptr)
            return nullptr;
    }
    // With one row for two outputs the engine does not write outputs[1], which would otherwise
    // keep its old contents.
    for (int c = rows; c < given; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    return local;
}

} // namespace zeq
