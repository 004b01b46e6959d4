#pragma once

#include <vector>

namespace zeq
{

class MultiPointEnvelope;
class Path;

// "Transients": turns the slices of a loop file into a looping gate envelope over the loop's
// beats, one pulse per slice at its level relative to the loudest. The slices come from the
// file's stored slicing, else from onset detection over the whole sample. False when the file
// opens as no sample or its stored slicing does not parse; the envelopes are then unchanged.
bool importSlicesAsEnvelope(const Path& path, const std::vector<MultiPointEnvelope*>& targets);

} // namespace zeq
