#pragma once

// The bench's checks that edit an effect from a second thread while it renders, run over the rows
// of a family that name filter knobs; use at namespace scope, once per family, beside
// ZEQ_EFFECT_BENCH_ROWS:
//
//   ZEQ_EFFECT_BENCH_CONCURRENT_ROWS(Dynamics, rows)

#include "support/effectbench/EffectBench.h"

#define ZEQ_EFFECT_BENCH_CONCURRENT_ROWS(family, rows)                                                       \
    namespace zeqtest                                                                                        \
    {                                                                                                        \
    INSTANTIATE_TEST_SUITE_P(family##Concurrent, EffectBenchConcurrent,                                      \
                             ::testing::ValuesIn(rowsWithFilterKnobs(rows)), effectBenchRowName);            \
    }
