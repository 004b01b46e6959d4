/*
 * Supplies the shared look-ahead maximiser with a parameter table of its own and four generic
 * names, and keeps its feeds supplied during silence.
 */
#include "engine/effects/dynamics/Maximizer.h"
#include "engine/elements/ParameterTables.h"

#include <array>

namespace zeq
{

namespace
{

LookAheadMaximizerIds maximizerIds;

void registerMaximizerTable()
{
    maximizerIds = registerLookAheadMaximizerDescriptions();
}

} // namespace

ZEQ_PARAMETER_TABLE(Maximizer, &registerMaximizerTable);

// Registration runs first, so the constructor gets filled-in ids even when nothing has asked for
// them before.
const LookAheadMaximizerIds& Maximizer::ids()
{
    registerParameterTables();
    return maximizerIds;
}

Maximizer::Maximizer(const String& name)
    : LookAheadMaximizer(
          "Maximizer", name, ids(),
          std::array<unsigned, 4>{ids().threshold, ids().ceiling, ids().lookahead, ids().release})
{
}

void Maximizer::processSilent(RenderContext&, ProcessingElementState&, unsigned frames)
{
    inputLevelFeed.pushConstant(-400.0f, frames);
    reductionFeed.pushConstant(0.0f, frames);
}

} // namespace zeq
