/*
 * Announces the end of a holder and takes its short name from its path.
 */
#include "engine/eventprocessors/sequencer/SequenceableHolder.h"

namespace zeq
{

SequenceableHolder::~SequenceableHolder()
{
    // The derived part is already gone here, so listeners may use the pointer only to recognise
    // the holder.
    destroyed.emit(this);
}

String SequenceableHolder::getHolderName() const
{
    const String path = getPath();
    const auto slash = path.lastIndexOfChar('/');
    return slash ? path.mid(*slash + 1) : path;
}

} // namespace zeq
