/*
 * Registers descriptions of different kinds and reads them back by the id that registration
 * returned. Ids form one running sequence shared by all kinds, starting at 1, and 0 marks a
 * description that has not been registered. The registry keeps its own copies, whose addresses
 * stay valid while it grows. Most tests use a local registry to get predictable ids; the last one
 * uses the instance shared by the whole process.
 */
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <thread>

#include <vector>

using namespace zeq;

TEST(ParameterRegistry, IdsFollowRegistrationOrderAcrossKinds)
{
    ParameterRegistry registry;
    EXPECT_EQ(registry.registerBool(ParameterDescription<bool>(String("A"), false)), 1u);
    const unsigned second = registry.registerFloat(ParameterDescription<float>(String("B"), 0, {0, 1}));
    const unsigned third = registry.registerString(ParameterDescription<String>(String("C"), String()));
    const unsigned fourth = registry.registerInt(ParameterDescription<int>(String("D"), 0));
    const unsigned fifth = registry.registerName(String("E"));
    EXPECT_EQ(second, 1u + 1);
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(fourth, third + 1);
    EXPECT_EQ(fifth, fourth + 1);
    // Since ids start at 1 and have no gaps, the count equals the last id handed out.
    EXPECT_EQ(registry.getCount(), fifth);

    EXPECT_EQ(registry.getKind(1), BoolKind);
    EXPECT_EQ(registry.getKind(second), FloatKind);
    EXPECT_EQ(registry.getKind(third), StringKind);
    EXPECT_EQ(registry.getKind(fourth), IntKind);
    EXPECT_EQ(registry.getKind(fifth), NameOnlyKind);
    EXPECT_EQ(registry.getName(fourth), String("D"));
}

TEST(ParameterRegistry, UnknownIds)
{
    ParameterRegistry registry;
    registry.registerName(String("X"));
    // With one entry registered, these are the id below the first, the one just past the end and
    // one far outside.
    for (unsigned id : {0u, 2u, 1000u})
    {
        EXPECT_FALSE(registry.contains(id));
        EXPECT_EQ(registry.getKind(id), UnknownKind);
        EXPECT_TRUE(registry.getName(id).isNull());
        EXPECT_TRUE(registry.getDisplayName(id).isNull());
    }
    // A typed lookup of another kind is answered with a blank description, never garbage.
    EXPECT_EQ(registry.findFloat(1).id, 0u);
    // Id 1 exists but holds only a name. The reference lookup answers with a blank description
    // whose id is 0, the pointer lookup with null.
    EXPECT_EQ(registry.findDescription<float>(1), nullptr);
}

// Names are not keys: registering one again neither fails nor replaces the first entry. The
// opposite default values prove that each id leads to its own description.
TEST(ParameterRegistry, SameNameTwiceGetsTwoIds)
{
    ParameterRegistry registry;
    const unsigned a =
        registry.registerBool(ParameterDescription<bool>(String("SyncToHost"), false, false, true));
    const unsigned b = registry.registerBool(ParameterDescription<bool>(String("SyncToHost"), true));
    EXPECT_NE(a, b);
    EXPECT_EQ(registry.getName(a), String("SyncToHost"));
    EXPECT_EQ(registry.getName(b), String("SyncToHost"));
    EXPECT_FALSE(registry.findBool(a).defaultValue);
    EXPECT_TRUE(registry.findBool(b).defaultValue);
}

TEST(ParameterRegistry, StoredCopyHoldsTheId)
{
    ParameterRegistry registry;
    ParameterDescription<float> d(String("MaxRelativeDelay"), 0.5f, {0, 1});
    d.displayName = String("Flange Depth");
    const unsigned id = registry.registerFloat(d);
    // Registration writes the id into the stored copy only, so the caller's description still has
    // 0.
    EXPECT_EQ(d.id, 0u);
    const ParameterDescription<float>& stored = registry.findFloat(id);
    EXPECT_EQ(stored.id, id);
    EXPECT_EQ(stored.mapper, d.mapper); // shared with the table's description
    EXPECT_EQ(registry.getDisplayName(id), String("Flange Depth"));
    const unsigned plain = registry.registerInt(ParameterDescription<int>(String("Voices"), 1));
    // No display name was set, so the plain name is returned in its place.
    EXPECT_EQ(registry.getDisplayName(plain), String("Voices"));
    EXPECT_EQ(registry.findDescription<int>(plain), &registry.findInt(plain));
}

TEST(ParameterRegistry, GenericNames)
{
    ParameterRegistry registry;
    // An earlier entry makes the block start after id 1, so the checks below have to work relative
    // to the returned first id.
    registry.registerName(String("Before"));
    const unsigned first = registerGenericParameterNames(registry);
    for (unsigned k = 0; k < 128; ++k)
    {
        EXPECT_EQ(registry.getKind(first + k), NameOnlyKind);
        EXPECT_EQ(registry.getName(first + k), String("Param%1").argUInt(k));
        // Entries that have only a name do not fall back to it for display, unlike the described
        // parameter above.
        EXPECT_TRUE(registry.getDisplayName(first + k).isNull());
    }
    EXPECT_EQ(registry.getName(first + 7), String("Param7"));
    // The block covers first to first + 127, and nothing is registered behind it.
    EXPECT_FALSE(registry.contains(first + 128));
}

TEST(ParameterRegistry, StoredDescriptionsNeverMove)
{
    ParameterRegistry registry;
    const unsigned fid = registry.registerFloat(ParameterDescription<float>(String("F"), 0, {0, 1}));
    const unsigned sid = registry.registerString(ParameterDescription<String>(String("S"), String("x")));
    const ParameterDescription<float>* f = &registry.findFloat(fid);
    const ParameterDescription<String>* s = &registry.findString(sid);
    // Enough additions to force growth of the storage. Code that holds on to a returned reference
    // depends on its address surviving this.
    for (int i = 0; i < 5000; ++i)
    {
        registry.registerFloat(ParameterDescription<float>(String("G"), 0, {0, 1}));
        registry.registerString(ParameterDescription<String>(String("T"), String()));
    }
    EXPECT_EQ(&registry.findFloat(fid), f);
    EXPECT_EQ(&registry.findString(sid), s);
    EXPECT_EQ(f->name, String("F"));
    EXPECT_EQ(s->defaultValue, String("x"));
}

TEST(ParameterRegistry, ProcessRegistryIsOne)
{
    // Another thread finds the same registry, and sees what this one registered.
    const unsigned before = ParameterRegistry::instance().getCount();
    const unsigned id = ParameterRegistry::instance().registerName(String("Once"));
    EXPECT_EQ(id, before + 1);
    const ParameterRegistry* seen = nullptr;
    String name;
    std::thread other(
        [&]
        {
            seen = &ParameterRegistry::instance();
            name = ParameterRegistry::instance().getName(id);
        });
    // Joining makes the thread's writes to seen and name visible here and must come before either
    // is read.
    other.join();
    EXPECT_EQ(seen, &ParameterRegistry::instance());
    EXPECT_EQ(name, String("Once"));
}
