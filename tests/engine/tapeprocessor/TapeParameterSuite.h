#pragma once

// What every tape product's parameter table does the same way: its descriptions are the rows the
// product documents, in registration order and registered once; its local indices and host
// positions follow the product's own orders; the generic numbers stand for the local order; the
// noise reduction's types read as their names. One suite, instantiated in each product's tests
// with its functions and its documented tables:
//   struct Parts : TapeParameterPartsOf<TAPE_PARAMETER_FUNCTIONS(product, Product), rows, localOrder,
//                                       exportedNames> {};
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeParameters, Parts);

#include "TapeParameterRows.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <set>
#include <span>

// A product's parameter table for the suite: its processor and parameter types, its functions,
// and the rows (registration order), local order and exported names (host order, "SyncToHost"
// ahead of the rows where the product has it) as the product documents them.
template <typename ProcessorType, typename ParamType, std::size_t parameterCount,
          void (*registerParameters)(), unsigned (*parameterId)(ParamType),
          const char* (*parameterName)(ParamType), ParamType (*parameterAtLocalIndex)(std::size_t),
          unsigned (*toId)(unsigned, unsigned),
          const std::array<ParamType, parameterCount>& (*productHostOrder)(), auto& rows, auto& localNames,
          auto& exportedNames>
struct TapeParameterPartsOf
{
    static_assert(std::size(rows) == parameterCount && std::size(localNames) == parameterCount);
    static_assert(std::size(exportedNames) == parameterCount ||
                  std::size(exportedNames) == parameterCount + 1);

    using Processor = ProcessorType;
    using Param = ParamType;
    static constexpr std::size_t count = parameterCount;
    static void registerAll() { registerParameters(); }
    static unsigned id(Param p) { return parameterId(p); }
    static const char* name(Param p) { return parameterName(p); }
    static Param atLocalIndex(std::size_t k) { return parameterAtLocalIndex(k); }
    static unsigned localIndexToId(unsigned index, unsigned first) { return toId(index, first); }
    static const std::array<Param, count>& hostOrder() { return productHostOrder(); }
    static std::span<const tapetest::ExpectedParameter> table() { return rows; }
    static std::span<const char* const> localOrder() { return localNames; }
    static std::span<const char* const> hostOrderNames() { return exportedNames; }
};

// The functions ZEQ_TAPE_PARAMETERS declares for the product Prefix (prefix: its name in lower
// case), in the order TapeParameterPartsOf takes them.
#define TAPE_PARAMETER_FUNCTIONS(prefix, Prefix)                                                             \
    zeq::Prefix##Processor, zeq::Prefix##Param, zeq::prefix##ParameterCount,                                 \
        &zeq::register##Prefix##Parameters, &zeq::prefix##ParameterId, &zeq::prefix##ParameterName,          \
        &zeq::prefix##ParameterAtLocalIndex, &zeq::prefix##LocalIndexToId, &zeq::prefix##HostOrder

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
    const std::span<const char* const> exported = P::hostOrderNames();
    const std::size_t lead = exported.size() - P::count;
    if (lead != 0)
    {
        EXPECT_STREQ(exported[0], "SyncToHost");
    }
    std::set<int> seen;
    for (std::size_t k = 0; k < P::count; ++k)
    {
        EXPECT_STREQ(P::name(P::atLocalIndex(k)), P::localOrder()[k]) << k;
        EXPECT_STREQ(P::name(P::hostOrder()[k]), exported[lead + k]) << k;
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

// Both types' texts, without an element and for one.
TYPED_TEST_P(TapeParameters, NoiseReductionTypesReadAsTheirNames)
{
    using P = TypeParam;
    typename P::Processor processor;
    zeq::ParameterRegistry& registry = zeq::ParameterRegistry::instance();
    const char* const types[] = {"None", "Basic PreEmphasis", "Type A", "Type B"};
    for (const auto p : {P::Param::NoiseReductionEncoder, P::Param::NoiseReductionDecoder})
    {
        const zeq::ParameterDescription<int>& d = registry.findInt(P::id(p));
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(d.valueToText(nullptr, v), types[v]) << P::name(p);
            EXPECT_EQ(d.valueToText(&processor, v), types[v]) << P::name(p);
        }
    }
}

REGISTER_TYPED_TEST_SUITE_P(TapeParameters, DescriptionsMatchTheTableInRegistrationOrder,
                            RegistrationRunsOnce, LocalIndicesAndHostOrderFollowTheirOwnOrders,
                            GenericNumbersStandForTheLocalOrder, NoiseReductionTypesReadAsTheirNames);
