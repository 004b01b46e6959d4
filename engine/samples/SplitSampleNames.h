#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Samples stored as one mono file per channel, the channel named by a suffix of the file name
// ("piano.L.wav", "pad(R).wav", "amb.W.wav"), and addressed as one sample by a path whose file
// name lists the members: "*piano.L.wav*piano.R.wav".

// The speaker type (SpeakerType of the channel layouts) of a file name's channel suffix, found
// at the end of the name or of the name without its extension; 0 when it has none.
int32_t splitSuffixSpeaker(const String& fileName);
// The file name without its channel suffix, and without its extension when the suffix stood
// before it ("piano.L.wav" gives "piano"); a name without a suffix stays whole.
String stripSplitSuffix(const String& fileName);

// Groups the paths into split samples: the members of each recognised set of mono files of one
// folder (stereo, quad, ambisonic, surround, 5.0 to 7.1) are replaced by one split-sample path,
// named once; every other path is kept.
std::vector<Path> detectSplitSamples(const std::vector<Path>& paths);

} // namespace zeq
