// The tape processors' tables register in the order of their own list, at the place the element
// tables keep for them, whatever order the entries were linked in. No processor is linked into
// this program: the entries below stand in for them and record when they run.
#include "engine/tapeprocessor/TapeProcessorTables.h"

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

const char* const names[] = {"before", "Wendrel", "Omblix", "Yelmor", "Savrin", "after"};

template <int N> void record()
{
    registered().push_back(names[N]);
}

// Declared against the order, so that the section holds them backwards. The places on either
// side belong to modules this program does not link.
ZEQ_PARAMETER_TABLE_AT(FilterCore, 0, afterEntry, &record<5>);
ZEQ_TAPE_PARAMETER_TABLE(SavrinProcessor, &record<4>);
ZEQ_TAPE_PARAMETER_TABLE(YelmorProcessor, &record<3>);
ZEQ_TAPE_PARAMETER_TABLE(OmblixProcessor, &record<2>);
ZEQ_TAPE_PARAMETER_TABLE(WendrelProcessor, &record<1>);
ZEQ_PARAMETER_TABLE_AT(HasInsertEffectsInterface, 0, beforeEntry, &record<0>);

} // namespace

TEST(TapeProcessorTables, RegisterInTheirListOrderAtTheirPlace)
{
    registerParameterTables();
    EXPECT_EQ(registered(), std::vector<std::string>(std::begin(names), std::end(names)));
}
