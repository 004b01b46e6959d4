/*
 * Supplies the look-ahead maximiser base with its parameter ids, which the registration callback
 * stores and ids() hands out.
 */
#include "engine/effects/dynamics/Optimus.h"
#include "engine/elements/ParameterTables.h"

#include <array>

namespace zeq
{

namespace
{

LookAheadMaximizerIds optimusIds;

void registerOptimusTable()
{
    optimusIds = registerLookAheadMaximizerDescriptions();
}

} // namespace

ZEQ_PARAMETER_TABLE(Optimus, &registerOptimusTable);

const LookAheadMaximizerIds& Optimus::ids()
{
    // Registration has to come first: optimusIds holds no registered ids until the callback has
    // assigned it.
    registerParameterTables();
    return optimusIds;
}

// ids() is static, so it can be called here before the base is constructed.
Optimus::Optimus(const String& name)
    : LookAheadMaximizer("Optimus", name, ids(),
                         std::array<unsigned, 8>{ids().threshold, ids().lookahead, ids().attack,
                                                 ids().release, ids().ceiling, ids().knee, ids().releaseBlend,
                                                 ids().slewRate})
{
}

} // namespace zeq
