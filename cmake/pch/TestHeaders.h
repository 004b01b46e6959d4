// The outside headers of the test programs: the library's and GoogleTest's.
#pragma once

#include "LibraryHeaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
