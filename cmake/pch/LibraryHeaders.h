// The outside headers that most sources of the foundation and engine layers include, parsed once
// per build into a precompiled header instead of once per source.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <tinyxml2.h>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
