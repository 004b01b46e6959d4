#pragma once

// What every tape product's parameter table does the same way: its descriptions are the rows the
// product documents, in registration order and registered once; its local indices and host
// positions follow the product's own orders; the generic numbers stand for the local order. One
// suite, instantiated in each product's tests with its functions and its documented tables:
//   using Parts = TapeParameterPartsOf<Processor, Param, count, &register, &id, &name, &atLocalIndex,
//                                      &localIndexToId, &hostOrder, table, localOrder, hostOrder>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeParameters, Parts);

#include "TapeParameterRows.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>

// A product's parameter table for the suite: its processor and parameter types, its functions,
// and the rows (registration order), local order and host order as the product documents them
// (`count` of each; no host order where the product's plug-in tests hold it).
template <
    typename ProcessorType, typename ParamType, std::size_t parameterCount, void (*registerParameters)(),
    unsigned (*parameterId)(ParamType), const char* (*parameterName)(ParamType),
    ParamType (*parameterAtLocalIndex)(std::size_t), unsigned (*toId)(unsigned, unsigned),
    const std::array<ParamType, parameterCount>& (*productHostOrder)(),
    const tapetest::ExpectedParameter* rows, const char* const* localNames, const char* const* hostNames>
struct TapeParameterPartsOf
{
    using Processor = ProcessorType;
    using Param = ParamType;
    static constexpr std::size_t count = parameterCount;
    static void registerAll() { registerParameters(); }
    static unsigned id(Param p) { return parameterId(p); }
    static const char* name(Param p) { return parameterName(p); }
    static Param atLocalIndex(std::size_t k) { return parameterAtLocalIndex(k); }
    static unsigned localIndexToId(unsigned index, unsigned first) { return toId(index, first); }
    static const std::array<Param, count>& hostOrder() { return productHostOrder(); }
    static const tapetest::ExpectedParameter* table() { return rows; }
    static const char* const* localOrder() { return localNames; }
    static const char* const* hostOrderNames() { return hostNames; }
};

template <typename Parts> class TapeParameters : public ::testing::Test
{
};

TYPED_TEST_SUITE_P(TapeParameters);

TYPED_TEST_P(TapeParameters, DescriptionsMatchTheTableInRegistrationOrder)
{
    using P = TypeParam;
    using Param = typename P::Param;
    P::registerAll();
    const unsigned first = P::id(Param(0));
    ASSERT_NE(first, 0u);
    for (std::size_t i = 0; i < P::count; ++i)
    {
        const tapetest::ExpectedParameter& e = P::table()[i];
        SCOPED_TRACE(e.name);
        const unsigned id = P::id(Param(i));
        EXPECT_EQ(id, first + i);
        EXPECT_STREQ(P::name(Param(i)), e.name);
        tapetest::expectRegisteredAs(e, id);
    }
}

TYPED_TEST_P(TapeParameters, RegistrationRunsOnce)
{
    using P = TypeParam;
    using Param = typename P::Param;
    P::registerAll();
    const unsigned before = zeq::ParameterRegistry::instance().getCount();
    const unsigned first = P::id(Param(0));
    P::registerAll();
    EXPECT_EQ(zeq::ParameterRegistry::instance().getCount(), before);
    EXPECT_EQ(P::id(Param(0)), first);
}

TYPED_TEST_P(TapeParameters, LocalIndicesAndHostOrderFollowTheirOwnOrders)
{
    using P = TypeParam;
    P::registerAll();
    std::set<int> seen;
    for (std::size_t k = 0; k < P::count; ++k)
    {
        EXPECT_STREQ(P::name(P::atLocalIndex(k)), P::localOrder()[k]) << k;
        if (P::hostOrderNames() != nullptr)
            EXPECT_STREQ(P::name(P::hostOrder()[k]), P::hostOrderNames()[k]) << k;
        seen.insert(static_cast<int>(P::atLocalIndex(k)));
    }
    EXPECT_EQ(seen.size(), P::count);
}

// "Param0" onwards stand for the local order, on the element and in the table's own mapping;
// numbers past the last, below the first, and every other id pass unchanged.
TYPED_TEST_P(TapeParameters, GenericNumbersStandForTheLocalOrder)
{
    using P = TypeParam;
    typename P::Processor processor;
    const unsigned first = zeq::Element::genericParameterId(0);
    ASSERT_NE(first, 0u);
    for (std::size_t k = 0; k < P::count; ++k)
    {
        const unsigned number = first + static_cast<unsigned>(k);
        const unsigned expected = P::id(P::atLocalIndex(k));
        EXPECT_EQ(processor.toParameterId(number), expected) << k;
        EXPECT_EQ(P::localIndexToId(number, first), expected) << k;
    }
    const unsigned past = first + static_cast<unsigned>(P::count);
    const unsigned passing = P::id(P::Param::Mix);
    for (const unsigned number : {past, first - 1, passing})
    {
        EXPECT_EQ(processor.toParameterId(number), number);
        EXPECT_EQ(P::localIndexToId(number, first), number);
    }
}

REGISTER_TYPED_TEST_SUITE_P(TapeParameters, DescriptionsMatchTheTableInRegistrationOrder,
                            RegistrationRunsOnce, LocalIndicesAndHostOrderFollowTheirOwnOrders,
                            GenericNumbersStandForTheLocalOrder);
