#pragma once

// The state-field bindings serve every element kind now; this name stays for code written before.
#include "engine/parameters/StateBindings.h"
