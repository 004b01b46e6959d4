/*
 * Stores a sample's kind and description, and anchors its virtual destructor.
 */
#include "engine/samples/Sample.h"

namespace zeq
{

Sample::Sample(uint32_t k, const SampleInfo& i) : kind(k), info(i) {}

Sample::~Sample() = default;

} // namespace zeq
