// The signal classes are templates; this unit checks that the headers stand alone.
#include "utils/signals/Signal.h"
#include "utils/signals/AsyncSignal.h"
#include "utils/signals/AsyncUpdateForwarder.h"
