/*
 * Registers the colour processor's parameter rows and its two path strings, and formats the texts
 * of two values. The table macro is given registerSavrinTable, which leaves the path ids in one
 * shared record; the two id functions read them back after asking for registration.
 */
#include "engine/savrin/SavrinParameters.h"

#include "engine/parameters/ParameterRegistry.h"
#include "engine/savrin/SavrinProcessor.h"
#include "engine/tapeprocessor/TapeValueTexts.h"

namespace zeq
{

namespace
{

struct PathIds
{
    unsigned sample = 0;
    unsigned speaker = 0;
};

constinit PathIds pathIds{};

unsigned registerPath(const char* name)
{
    ParameterDescription<String> d(String(name), String(""), false, true);
    return ParameterRegistry::instance().registerString(d);
}

// The rows in order, with the two paths in their place before "SampleMode", so that the ids
// follow the processor's order of parameters.
void registerSavrinTable()
{
    for (std::size_t i = 0; i < savrinParameterCount; ++i)
    {
        // Testing before registerRow puts both paths ahead of this row; below that call they would
        // be registered after it.
        if (i == static_cast<std::size_t>(SavrinParam::SampleMode))
        {
            pathIds.sample = registerPath("SamplePath");
            pathIds.speaker = registerPath("SpeakerPath");
        }
        savrinParameters.registerRow(i);
    }
}

} // namespace

ZEQ_TAPE_PARAMETER_SET(savrin, SavrinProcessor, ZEQ_SAVRIN_PARAMETERS);
ZEQ_PARAMETER_TABLE(SavrinProcessor, &registerSavrinTable);

unsigned savrinSamplePathId() noexcept
{
    // Until registerSavrinTable has run the record holds zeros, so registration comes before the
    // read.
    registerParameterTables();
    return pathIds.sample;
}

unsigned savrinSpeakerPathId() noexcept
{
    registerParameterTables();
    return pathIds.speaker;
}

String savrinSampleModeText(int value)
{
    return tapeChoiceText(value, {"Pre Tape", "Post Tape"});
}

String savrinWowDepthText(const ParameterOwner* owner, float depth)
{
    return tapeElementWowDepthText(owner, depth, savrinParameterId(SavrinParam::WowRate),
                                   SavrinChannel::latency, 2, "cents");
}

} // namespace zeq
