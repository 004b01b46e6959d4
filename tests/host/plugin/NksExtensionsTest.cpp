/*
 * Checks the NKS interfaces on both sides of the plug-in: the bytes of the interface ids, the
 * objects handed out for them, the holder of the host's interface, and the choice of the nearest
 * colour. Most of it concerns reference counts: an object handed out starts with one reference
 * that the caller must release, and the holder keeps one reference to the host for as long as it
 * holds it. FakeHost counts references and can refuse at either step of the holder's query, which
 * makes each path of setHostApplication() reachable.
 */
#include "host/plugin/NksExtensions.h"

#include <gtest/gtest.h>

#include <cstring>

using Steinberg::kNoInterface;
using Steinberg::kResultOk;

namespace
{
// Bytes as the registry form writes them, most significant first.
void uidBytes(Steinberg::TUID out, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Shifts of 24, 16, 8 and 0 take the bytes from the top down, so 0x4E93AF45 becomes 4E, 93,
    // AF, 45 whatever the byte order of the machine.
    const uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            out[w * 4 + i] = char((words[w] >> (24 - 8 * i)) & 0xFF);
}

// A host that counts its references and can refuse either query.
class FakeHost : public nks::INKSHost
{
public:
    bool answerFirst = true;
    bool answerSecond = true;
    // Its parity decides which of the two flags applies, so a test sets it back to 0 to make the
    // next query count as the first step.
    int queries = 0;
    // Starts at 0, not 1, so it shows just the references others hold. Reaching 0 deletes nothing,
    // as the test keeps the host on the stack.
    int refs = 0;
    Steinberg::uint32 lastKey = 0;
    Steinberg::int64 lastA = 0, lastB = 0;
    Steinberg::int32 answer = 1;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        *obj = nullptr;
        // Queries for other ids return before the count, so they do not shift which flag comes
        // next.
        if (!Steinberg::FUnknownPrivate::iidEqual(iid, nks::INKSHost_iid))
            return kNoInterface;
        // Refused queries are counted too: count 0 uses answerFirst, count 1 uses answerSecond.
        const bool ok = (queries++ % 2 == 0) ? answerFirst : answerSecond;
        if (!ok)
            return kNoInterface;
        // A successful query hands a reference to the caller, who has to release it.
        ++refs;
        *obj = static_cast<nks::INKSHost*>(this);
        return kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return Steinberg::uint32(++refs); }
    Steinberg::uint32 PLUGIN_API release() override { return Steinberg::uint32(--refs); }
    // b comes before a in this signature. The names record the order of the holder's own call,
    // where query(7, 11, 22) arrives with a = 11 and b = 22.
    Steinberg::int32 PLUGIN_API query(Steinberg::uint32 key, Steinberg::int64 b, Steinberg::int64 a,
                                      Steinberg::int64) override
    {
        lastKey = key;
        lastA = a;
        lastB = b;
        return answer;
    }
};
} // namespace

TEST(NksExtensions, InterfaceIdBytes)
{
    Steinberg::TUID expected;
    uidBytes(expected, 0x4E93AF45, 0xA4904C68, 0xBF41B535, 0x443028AE);
    EXPECT_EQ(std::memcmp(expected, nks::INKS1Plugin_iid, 16), 0);
    uidBytes(expected, 0x5F2E1675, 0x46C24B61, 0x87684487, 0x53E4FD07);
    EXPECT_EQ(std::memcmp(expected, nks::INKSMetadataPlugin_iid, 16), 0);
    uidBytes(expected, 0x66CE0222, 0xEF124867, 0xA29B88E1, 0xF6565E61);
    EXPECT_EQ(std::memcmp(expected, nks::INKSHost_iid, 16), 0);
}

TEST(NksExtensions, ProcessorQueryHandsOutNewObjects)
{
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(zeq::queryNksExtension(nks::INKS1Plugin_iid, &a), kResultOk);
    ASSERT_EQ(zeq::queryNksExtension(nks::INKS1Plugin_iid, &b), kResultOk);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    // The void pointer stands for an INKS1Plugin, so it is cast back to that type first and only
    // then down to the class; a direct cast would skip any pointer adjustment between the two.
    auto* first = static_cast<zeq::MyNKS1Plugin*>(static_cast<nks::INKS1Plugin*>(a));
    auto* second = static_cast<zeq::MyNKS1Plugin*>(static_cast<nks::INKS1Plugin*>(b));
    EXPECT_EQ(first->getRefCount(), 1u);
    EXPECT_EQ(second->getRefCount(), 1u);

    // Its own query answers three key families with three items each.
    for (uint32_t high : {0x4E49u, 0x4E69u, 0x6E69u})
        for (uint32_t low : {12u, 13u, 32u})
            EXPECT_EQ(first->answersKey((high << 16) | low), 1);
    // The low halves 11 and 33 lie just outside the accepted 12, 13 and 32, and 14 lies between
    // them. The other two keys have an accepted low half but an unknown high half.
    for (uint32_t key : {0x4E49000Bu, 0x4E490021u, 0x4E4A000Cu, 0x0000000Cu, 0x6E69000Eu})
        EXPECT_EQ(first->answersKey(key), 0) << std::hex << key;

    // It hands out no interface, not even its own.
    void* other = reinterpret_cast<void*>(1);
    // The pointer starts out non-null, so the null found afterwards was written by the refused
    // query.
    EXPECT_EQ(first->queryInterface(nks::INKS1Plugin_iid, &other), kNoInterface);
    EXPECT_EQ(other, nullptr);
    // This gives up the last reference, so neither pointer may be used from here on.
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(second->release(), 0u);

    void* m = nullptr;
    ASSERT_EQ(zeq::queryNksExtension(nks::INKSMetadataPlugin_iid, &m), kResultOk);
    auto* meta = static_cast<nks::INKSMetadataPlugin*>(m);
    EXPECT_EQ(meta->hasMetadata(), 1);
    EXPECT_EQ(meta->addRef(), 2u);
    EXPECT_EQ(meta->release(), 1u);
    EXPECT_EQ(meta->release(), 0u);

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(zeq::queryNksExtension(nks::INKSHost_iid, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST(NksExtensions, HostInterfaceHoldsExactlyOneReference)
{
    // Declared outside the inner block so that it outlives the holder, which still calls release()
    // on it when it is destroyed.
    FakeHost host;
    {
        zeq::NksHostInterface holder;
        EXPECT_FALSE(holder.query(5, 1, 2));
        holder.setHostApplication(nullptr);
        EXPECT_EQ(holder.get(), nullptr);

        holder.setHostApplication(&host);
        ASSERT_EQ(holder.get(), &host);
        EXPECT_EQ(host.refs, 1);

        // Setting the same host again keeps one reference.
        holder.setHostApplication(&host);
        // The second call obtains a new reference and gives the earlier one back; otherwise the
        // count would be 2.
        EXPECT_EQ(host.refs, 1);

        EXPECT_TRUE(holder.query(7, 11, 22));
        // The small key 7 goes into the low half, below the fixed high half 0x4B49.
        EXPECT_EQ(host.lastKey, 0x4B490007u);
        EXPECT_EQ(host.lastA, 11);
        EXPECT_EQ(host.lastB, 22);
        host.answer = 0;
        // The host's answer of 0 becomes false, while the 1 before it became true.
        EXPECT_FALSE(holder.query(7, 11, 22));

        // A first refusal changes nothing.
        host.queries = 0;
        host.answerFirst = false;
        holder.setHostApplication(&host);
        EXPECT_EQ(holder.get(), &host);
        EXPECT_EQ(host.refs, 1);

        // A refusal at the second step drops the held interface.
        host.queries = 0;
        host.answerFirst = true;
        host.answerSecond = false;
        holder.setHostApplication(&host);
        EXPECT_EQ(holder.get(), nullptr);
        // The first step had already taken a new reference, so reaching 0 means that both it and
        // the one held before were released.
        EXPECT_EQ(host.refs, 0);

        // The holder takes the host again after a drop. This also leaves one reference for the
        // holder's destructor; without it the check after the block would find 0 anyway.
        host.answerSecond = true;
        host.queries = 0;
        holder.setHostApplication(&host);
        EXPECT_EQ(host.refs, 1);
    }
    EXPECT_EQ(host.refs, 0); // released with the holder
}

TEST(NksExtensions, NearestColourIndex)
{
    EXPECT_EQ(zeq::nearestNksColourIndex(0xFFFF0000), 0);
    EXPECT_EQ(zeq::nearestNksColourIndex(0xFF4D92FB), 10);
    EXPECT_EQ(zeq::nearestNksColourIndex(0x00FB477E), 15); // alpha ignored
    // Exactly between entries 7 (0x19E5A0) and 8 (0x19E5E6) in blue: the later one wins.
    EXPECT_EQ(zeq::nearestNksColourIndex(0xFF19E5C3), 8);
}
