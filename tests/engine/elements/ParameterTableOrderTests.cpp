// The parameter tables register place by place in the order of ParameterTableOrder, and by rank
// within a place, whatever order their entries were linked in. None of these classes is linked
// into this program: the entries below stand in for them and record when they run.
#include "engine/elements/ParameterTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zeq;

namespace
{

std::vector<std::string>& registered()
{
    static std::vector<std::string> list;
    return list;
}

// The order the tables must run in: a base class's table before the tables of the classes
// that extend it (the source before the envelopes, the multi-point envelope before AHD and
// DAHDSR, the generator stack's own table before the oscillator base's, as its saved form has
// them, the shared filter core and crossover before their effects), and the tape processors at
// their places.
const char* const names[] = {"Engine",           "Wendrel",       "AuxEffect",        "ControlSignalSource",
                             "MultiPointEnvelope", "AnalogADSR",  "AHD",              "DAHDSR",
                             "GeneratorStack",   "Oscillator",    "Omblix",           "Yelmor",
                             "Savrin",           "SequencerBase", "SamplePlayer",     "SvfCore",
                             "ThreeBandFX",      "ThreeBandLimiter", "SVF",           "SVF second"};

template <int N> void record()
{
    registered().push_back(names[N]);
}

// Declared against the order, so that the section holds them backwards.
ZEQ_PARAMETER_TABLE_AT(SVF, 1, entry19, &record<19>);
ZEQ_PARAMETER_TABLE_AT(SVF, 0, entry18, &record<18>);
ZEQ_PARAMETER_TABLE_AT(ThreeBandLimiter, 0, entry17, &record<17>);
ZEQ_PARAMETER_TABLE_AT(ThreeBandFX, 0, entry16, &record<16>);
ZEQ_PARAMETER_TABLE_AT(SvfCore, 0, entry15, &record<15>);
ZEQ_PARAMETER_TABLE_AT(SamplePlayer, 0, entry14, &record<14>);
ZEQ_PARAMETER_TABLE_AT(SequencerBase, 0, entry13, &record<13>);
ZEQ_PARAMETER_TABLE_AT(SavrinProcessor, 0, entry12, &record<12>);
ZEQ_PARAMETER_TABLE_AT(YelmorProcessor, 0, entry11, &record<11>);
ZEQ_PARAMETER_TABLE_AT(OmblixProcessor, 0, entry10, &record<10>);
ZEQ_PARAMETER_TABLE_AT(Oscillator, 0, entry9, &record<9>);
ZEQ_PARAMETER_TABLE_AT(MinBlepGeneratorStack, 0, entry8, &record<8>);
ZEQ_PARAMETER_TABLE_AT(DAHDSR, 0, entry7, &record<7>);
ZEQ_PARAMETER_TABLE_AT(AHD, 0, entry6, &record<6>);
ZEQ_PARAMETER_TABLE_AT(AnalogADSR, 0, entry5, &record<5>);
ZEQ_PARAMETER_TABLE_AT(MultiPointEnvelope, 0, entry4, &record<4>);
ZEQ_PARAMETER_TABLE_AT(ControlSignalSource, 0, entry3, &record<3>);
ZEQ_PARAMETER_TABLE_AT(AuxEffect, 0, entry2, &record<2>);
ZEQ_PARAMETER_TABLE_AT(WendrelProcessor, 0, entry1, &record<1>);
ZEQ_PARAMETER_TABLE_AT(Engine, 0, entry0, &record<0>);

} // namespace

TEST(ParameterTableOrder, TablesRegisterByPlaceAndRankNotByLinkOrder)
{
    registerParameterTables();
    EXPECT_EQ(registered(), std::vector<std::string>(std::begin(names), std::end(names)));
    // Once only: the library did it at load.
    registerParameterTables();
    EXPECT_EQ(registered().size(), std::size(names));
}
