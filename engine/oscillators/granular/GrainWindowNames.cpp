/*
 * Keeps one list of window names, built on the first call and shared afterwards.
 */
#include "engine/oscillators/granular/GrainWindowNames.h"

namespace zeq
{

const std::vector<String>& grainWindowNames()
{
    static const std::vector<String> names{String("Triangle"), String("Hanning"), String("Welch"), String("Squared")};
    return names;
}

} // namespace zeq
