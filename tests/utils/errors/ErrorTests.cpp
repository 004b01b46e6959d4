/*
 * Follows error records from the place they are raised to the listeners that receive them. A Node
 * passes a record to its parent, adding its own name to the source on the way, until Root either
 * emits it through a signal or keeps it in its store. Proxy joins that signal to a set of
 * listeners and, on attach, offers them what the store has kept. Records travel up the tree as
 * unique_ptr and leave the signal as raw pointers, which the listener set deletes after delivery.
 */
#include "utils/errors/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using zeq::Error;
using zeq::ErrorListener;
using zeq::ErrorListenerSet;
using zeq::ErrorSignal;
using zeq::ErrorStore;
using zeq::String;

namespace
{

TEST(ErrorSource, JoinRules)
{
    struct Case
    {
        const char* head;
        const char* tail;
        const char* expected;
    };
    // Exactly one slash ends up between the parts: "a/" and "/b" give "a/b", not "a//b". An empty
    // head still yields a leading slash and an empty tail a trailing one, so two empty parts give
    // "/".
    const Case cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a/b"},
        {"", "b", "/b"},   {"a", "", "a/"},    {"", "", "/"},      {"", "/b/", "/b/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zeq::joinSourcePath(c.head, c.tail), String(c.expected)) << c.head << " + " << c.tail;
    EXPECT_EQ(zeq::joinSourcePath(String(), "x"), String("/x"));
}

TEST(ErrorRecord, FieldsAndCopy)
{
    // The arguments are source, message and title, in that order; the details start out empty and
    // are set separately.
    Error e("", "Couldn't load the file '/a.wav'", "Sample Not Found");
    EXPECT_EQ(e.getSource(), String(""));
    EXPECT_EQ(e.getTitle(), String("Sample Not Found"));
    EXPECT_EQ(e.getMessage(), String("Couldn't load the file '/a.wav'"));
    EXPECT_TRUE(e.getDetails().isEmpty());
    e.setDetails("d");
    // Changed before copying, so the copy is seen to take the current source and not the
    // constructor's.
    e.setSource("/x/");
    auto c = e.copy();
    EXPECT_EQ(c->getSource(), String("/x/"));
    EXPECT_EQ(c->getTitle(), e.getTitle());
    EXPECT_EQ(c->getMessage(), e.getMessage());
    EXPECT_TRUE(c->getDetails().isEmpty()); // copies carry the three texts only
}

// A minimal element tree as the engine builds it: every level puts its name in front.
struct Node
{
    explicit Node(const char* n) : name(n) {}
    virtual ~Node() = default;
    // A node without a parent stores the record as it is, without its own name; that name is added
    // when the node joins a tree.
    virtual void reportError(std::unique_ptr<Error> e)
    {
        if (parent != nullptr)
        {
            // Has to come before the move, which leaves e empty.
            e->prependToSource(name);
            parent->reportError(std::move(e));
        }
        else
        {
            stored.append(std::move(e));
        }
    }
    void addChild(Node& child)
    {
        child.parent = this;
        // Hands up what the child stored while detached. The lambda reports on this node, not on
        // the child, so forwardUp needs the child's name to put it in the source. The child keeps
        // a plain pointer to this node, which must therefore outlive the child's later reports.
        child.stored.forwardUp(child.name, [this](std::unique_ptr<Error> e) { reportError(std::move(e)); });
    }
    String name;
    Node* parent = nullptr;
    ErrorStore stored;
};

struct Root : Node
{
    Root() : Node("engine") {}
    void reportError(std::unique_ptr<Error> e) override
    {
        // No name is prepended here, so "engine" never shows in a source. The record is stored
        // only when no slot is connected to the signal.
        zeq::publishError(std::move(e), errorReported, stored);
    }
    ErrorSignal errorReported;
};

// The user-interface side: delivers every record to its listeners.
struct Proxy : zeq::ErrorListenerRegistry, zeq::Trackable
{
    void attach(Root* r)
    {
        root = r;
        // Connecting comes before emitAll, which keeps its records when the signal has no
        // receiver. Without listeners the stored errors therefore stay on the engine.
        if (!listeners.isEmpty())
            root->errorReported.connect(this, &Proxy::deliverError);
        root->stored.emitAll(root->errorReported);
    }
    void addErrorListener(ErrorListener* l) override
    {
        // Without an engine there is nothing to connect to yet; attach makes the connection later.
        if (listeners.add(l) && root != nullptr)
            root->errorReported.connect(this, &Proxy::deliverError);
    }
    void removeErrorListener(ErrorListener* l) override
    {
        if (listeners.remove(l) && root != nullptr)
            root->errorReported.disconnect(this, &Proxy::deliverError);
    }
    void deliverError(Error* e) { listeners.deliverError(e); }
    Root* root = nullptr;
    ErrorListenerSet listeners;
};

struct Collector : ErrorListener
{
    // The base class registers the collector with the proxy, and its destruction takes it out
    // again, so a collector listens for as long as it lives.
    explicit Collector(Proxy* p) : ErrorListener(p) {}
    void handleError(Error* e) override
    {
        // Keeps the text and not the pointer, because the record is deleted after delivery.
        got.push_back(e->getSource().toStdString() + "|" + e->getMessage().toStdString());
    }
    std::vector<std::string> got;
};

TEST(ErrorTree, SourceGrowsUpTheTree)
{
    Root engine;
    Node parent("Program"), element("Osc");
    engine.addChild(parent);
    parent.addChild(element);
    // "Osc" is prepended first and "Program" in front of it, which gives "/Program/Osc/".
    element.reportError(std::make_unique<Error>("", "m", "Loading"));
    ASSERT_EQ(engine.stored.size(), 1u); // nobody listens: kept on the engine
    EXPECT_EQ(engine.stored[0].getSource(), String("/Program/Osc/"));
}

TEST(ErrorTree, StoredOnDetachedElementAndForwardedOldestFirst)
{
    Root engine;
    Node parent("Layer");
    engine.addChild(parent);
    Node loose("Sampler");
    loose.reportError(std::make_unique<Error>("", "first", "Sample Not Found"));
    loose.reportError(std::make_unique<Error>("", "second", "Sample Not Found"));
    EXPECT_EQ(loose.stored.size(), 2u);
    EXPECT_EQ(loose.stored[0].getSource(), String(""));
    // Both records leave in the order they arrived: forwardUp supplies "Sampler", then the climb
    // through parent supplies "Layer".
    parent.addChild(loose);
    EXPECT_TRUE(loose.stored.isEmpty());
    ASSERT_EQ(engine.stored.size(), 2u);
    EXPECT_EQ(engine.stored[0].getMessage(), String("first"));
    EXPECT_EQ(engine.stored[0].getSource(), String("/Layer/Sampler/"));
    EXPECT_EQ(engine.stored[1].getMessage(), String("second"));
}

TEST(ErrorTree, ListenerReceivesEachRecordOnceAndNoneAfterLeaving)
{
    Root engine;
    Node element("Fx");
    engine.addChild(element);
    Proxy proxy;
    proxy.attach(&engine);
    {
        // The proxy already has its engine, so constructing the collector connects the signal at
        // once; the end of the scope disconnects it.
        Collector c(&proxy);
        EXPECT_TRUE(engine.errorReported.hasSlots());
        element.reportError(std::make_unique<Error>("", "a", "Loading"));
        element.reportError(std::make_unique<Error>("", "b", "Loading"));
        EXPECT_EQ(c.got, (std::vector<std::string>{"/Fx/|a", "/Fx/|b"}));
        EXPECT_TRUE(engine.stored.isEmpty());
    }
    EXPECT_FALSE(engine.errorReported.hasSlots());
    element.reportError(std::make_unique<Error>("", "c", "Loading"));
    EXPECT_EQ(engine.stored.size(), 1u); // stored again once nobody listens
}

TEST(ErrorTree, StoredErrorsReachListenersOfAReplacementEngine)
{
    auto oldEngine = std::make_unique<Root>();
    Node element("Fx");
    oldEngine->addChild(element);
    element.reportError(std::make_unique<Error>("", "Couldn't save the file '/x'", "Resource Writing"));
    element.reportError(std::make_unique<Error>("", "two", "File Format"));
    ASSERT_EQ(oldEngine->stored.size(), 2u);

    Root newEngine;
    // The copies already carry the finished source "/Fx/", so they are appended directly;
    // reporting them through a node would add a second prefix. As separate records they survive
    // the old engine, but element still points to that engine and must not report after the reset.
    for (auto& copy : oldEngine->stored.copies())
        newEngine.stored.append(std::move(copy));
    oldEngine.reset();

    Proxy proxy;
    Collector c(&proxy); // registered before the proxy has an engine
    EXPECT_TRUE(c.got.empty());
    proxy.attach(&newEngine);
    EXPECT_EQ(c.got, (std::vector<std::string>{"/Fx/|Couldn't save the file '/x'", "/Fx/|two"}));
    EXPECT_TRUE(newEngine.stored.isEmpty());
}

TEST(ErrorTree, EmitAllWithoutReceiverKeepsRecords)
{
    ErrorSignal s;
    ErrorStore store;
    store.append(std::make_unique<Error>("/a/", "m", "Loading"));
    store.append(nullptr); // ignored
    store.emitAll(s);
    EXPECT_EQ(store.size(), 1u);
}

TEST(ErrorListenerSetTest, AddressOrderAndNullSkipped)
{
    Proxy proxy;
    auto a = std::make_unique<Collector>(&proxy);
    auto b = std::make_unique<Collector>(&proxy);
    EXPECT_EQ(proxy.listeners.size(), 2u);
    proxy.deliverError(nullptr); // nobody called, nothing deleted
    EXPECT_TRUE(a->got.empty());
    EXPECT_TRUE(b->got.empty());
    // Each listener sees the record; it is deleted afterwards (checked by the sanitizer build).
    proxy.deliverError(new Error("/s/", "m", "Loading"));
    EXPECT_EQ(a->got, std::vector<std::string>{"/s/|m"});
    EXPECT_EQ(b->got, std::vector<std::string>{"/s/|m"});
    b.reset();
    EXPECT_EQ(proxy.listeners.size(), 1u);
    proxy.deliverError(new Error("/t/", "n", "Loading"));
    EXPECT_EQ(a->got.size(), 2u);
}

TEST(ErrorListenerSetTest, DeliveryInAddressOrder)
{
    struct Recorder : ErrorListener
    {
        Recorder(Proxy* p, std::vector<const void*>& o) : ErrorListener(p), out(o) {}
        void handleError(Error*) override { out.push_back(this); }
        std::vector<const void*>& out;
    };
    // Declared before the recorders, so that it is destroyed after them and they can still
    // unregister.
    Proxy proxy;
    std::vector<const void*> calls;
    std::vector<std::unique_ptr<Recorder>> rs;
    for (int i = 0; i < 5; ++i)
        rs.push_back(std::make_unique<Recorder>(&proxy, calls));
    proxy.deliverError(new Error("", "m", "Loading"));
    ASSERT_EQ(calls.size(), 5u);
    // Strictly rising addresses also rule out a listener that is called twice.
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LT(calls[i - 1], calls[i]);
}

} // namespace
