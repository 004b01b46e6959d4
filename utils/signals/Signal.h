#pragma once

// Typed signals with member-function slots.
//
// Threading: connects, disconnects and signal destruction happen on one side (normally the
// message thread; they serialise on a per-signal mutex). Emissions may run at the same time on
// any other thread, the audio thread included: an emission takes no blocking lock, allocates
// nothing and frees nothing. The slot list is a singly linked list whose nodes are published
// with atomic stores; nodes taken out while any emission may still walk them are kept on a
// retire list and freed by a later connect, disconnect or the body's destruction, never by an
// emission. A disconnect returns only when no other thread is still inside the slot, so the
// receiver may be destroyed right after it (see Trackable for receivers that die connected).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/platform/Mutex.h"
#include "utils/platform/ThreadId.h"

namespace zeq
{

class NonCopyable
{
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// The lock type every signal is instantiated with; signals synchronise internally (see above).
struct dummy_mutex
{
    void lock() noexcept {}
    bool try_lock() noexcept { return true; }
    void unlock() noexcept {}
};

// Identity of one connection: kind 1 is receiver + member function, kind 2 a connection id.
struct SlotKey
{
    std::int32_t kind = 0;
    const void* receiver = nullptr;
    unsigned char member[16] = {};
    std::uint64_t id = 0;

    bool operator==(const SlotKey& other) const noexcept
    {
        if (kind != other.kind)
            return false;
        if (kind == 1)
            return receiver == other.receiver && std::memcmp(member, other.member, sizeof member) == 0;
        if (kind == 2)
            return id == other.id;
        return true;
    }

    template <typename Class, typename MemberPtr>
    static SlotKey forMember(const Class* receiver, MemberPtr m) noexcept
    {
        static_assert(sizeof(MemberPtr) <= sizeof(SlotKey::member), "member pointer too large");
        SlotKey key;
        key.kind = 1;
        key.receiver = receiver;
        std::memcpy(key.member, &m, sizeof m);
        return key;
    }
};

class SignalBodyBase
{
public:
    virtual ~SignalBodyBase() = default;
    // Removes the first live slot with this key without touching its Trackable (the
    // Trackable is the caller, dying).
    virtual void disconnect(const SlotKey& key) = 0;
};

class SignalBase : NonCopyable
{
public:
    virtual ~SignalBase() = default;
    virtual std::shared_ptr<SignalBodyBase> body() const = 0;
};

// Base of receivers that are disconnected from every signal when they die. A receiver of a
// signal that another thread emits calls disconnectAll() at the start of its own destructor:
// the base's destructor runs only after the derived parts are gone. Once disconnectAll()
// returns, no other thread is inside one of its slots.
class Trackable
{
public:
    Trackable() = default;
    Trackable(const Trackable&) {}
    Trackable& operator=(const Trackable&) { return *this; }
    virtual ~Trackable() { disconnectAll(); }

    // Records one connection to a body. Every connection is recorded (not only the first per
    // body), so a receiver connected twice to one signal leaves no slot behind when it dies.
    void addConnection(const std::weak_ptr<SignalBodyBase>& body, const SlotKey& key)
    {
        std::lock_guard<Mutex> g(lock);
        connections.emplace(body, key);
    }

    // Forgets one record of this connection.
    void removeConnection(const std::weak_ptr<SignalBodyBase>& body, const SlotKey& key)
    {
        std::lock_guard<Mutex> g(lock);
        auto [first, last] = connections.equal_range(body);
        for (auto it = first; it != last; ++it)
            if (it->second == key)
            {
                connections.erase(it);
                return;
            }
    }

    void disconnectAll()
    {
        Connections taken;
        {
            std::lock_guard<Mutex> g(lock);
            taken.swap(connections);
        }
        for (auto& [weak, key] : taken)
            if (auto body = weak.lock())
                body->disconnect(key);
    }

    std::size_t connectionCount() const
    {
        std::lock_guard<Mutex> g(lock);
        return connections.size();
    }

private:
    using Connections =
        std::multimap<std::weak_ptr<SignalBodyBase>, SlotKey, std::owner_less<std::weak_ptr<SignalBodyBase>>>;
    mutable Mutex lock;
    Connections connections;
};

template <typename Callable, typename LockPolicy = dummy_mutex> class AsyncSlotsMap;

// The slot list of one signal.
template <typename... Args, typename LockPolicy>
class AsyncSlotsMap<void(Args...), LockPolicy> final
    : public SignalBodyBase,
      public std::enable_shared_from_this<AsyncSlotsMap<void(Args...), LockPolicy>>
{
public:
    using Slot = std::function<void(Args...)>;

    struct SlotDefinition
    {
        SlotKey key;
        Slot slot;
        Trackable* trackable = nullptr;
        std::atomic<bool> disconnected{false};
    };

    AsyncSlotsMap() = default;
    AsyncSlotsMap(const AsyncSlotsMap&) = delete;
    AsyncSlotsMap& operator=(const AsyncSlotsMap&) = delete;

    ~AsyncSlotsMap() override
    {
        freeList(head.load());
        freeRetiredChain(retired);
    }

    void connect(const std::weak_ptr<SignalBodyBase>& self, const SlotKey& key, Slot slot,
                 Trackable* trackable)
    {
        std::lock_guard<Mutex> g(writeLock);
        reclaimRetired();
        if (pendingRemovals.load() != 0)
        {
            for (Node* n = head.load(); n != nullptr; n = n->next.load())
            {
                if (!(n->def->key == key))
                    continue;
                if (n->def->disconnected.load())
                {
                    // Revived: keeps the callable it was first connected with.
                    n->def->disconnected.exchange(false);
                    pendingRemovals.fetch_sub(1);
                    if (n->def->trackable != nullptr)
                        n->def->trackable->addConnection(self, key);
                    return;
                }
                break;
            }
        }
        auto* node = new Node;
        node->def = std::make_shared<SlotDefinition>();
        node->def->key = key;
        node->def->slot = std::move(slot);
        node->def->trackable = trackable;
        node->next.store(head.load());
        head.store(node);
        slotCount.fetch_add(1);
        if (trackable != nullptr)
            trackable->addConnection(self, key);
    }

    void disconnect(const std::weak_ptr<SignalBodyBase>& self, const SlotKey& key)
    {
        disconnectImpl(&self, key);
    }

    // What a dying Trackable calls: on return no other thread is inside this slot, so the
    // receiver may go.
    void disconnect(const SlotKey& key) override
    {
        disconnectImpl(nullptr, key);
        waitForOtherEmitters();
    }

    // Waits until every emission that other threads had under way has finished; emissions
    // they start from now on see the current flags. Emissions of the calling thread (a slot
    // disconnecting during its own emission) are not waited for. Call without holding any
    // lock a slot might take.
    void waitForOtherEmitters() noexcept
    {
        const std::uint64_t self = currentThreadId();
        EmitterSlot* own = nullptr;
        for (EmitterSlot& e : emitters)
            if (e.thread.load() == self)
                own = &e;
        // Two threads that disconnect from inside their own emissions would wait for each
        // other; a thread that is itself waiting is skipped.
        if (own != nullptr)
            own->waiting.store(true);
        for (const EmitterSlot& e : emitters)
        {
            if (&e == own)
                continue;
            const std::uint64_t seq = e.sequence.load();
            if ((seq & 1u) == 0)
                continue;
            while (e.sequence.load() == seq && !e.waiting.load())
                std::this_thread::yield();
        }
        if (own != nullptr)
            own->waiting.store(false);
    }

    void disconnectAll(const std::weak_ptr<SignalBodyBase>& self)
    {
        std::lock_guard<Mutex> g(writeLock);
        if (emitDepth.load() > 0)
        {
            for (Node* n = head.load(); n != nullptr; n = n->next.load())
            {
                if (n->def->disconnected.exchange(true))
                    continue; // already unregistered when it was disconnected
                if (n->def->trackable != nullptr)
                    n->def->trackable->removeConnection(self, n->def->key);
                pendingRemovals.fetch_add(1);
            }
            return;
        }
        purgeLocked();
        for (Node* n = head.load(); n != nullptr; n = n->next.load())
            if (n->def->trackable != nullptr)
                n->def->trackable->removeConnection(self, n->def->key);
        Node* all = head.exchange(nullptr);
        slotCount.store(0);
        retireOrFree(all);
    }

    // Unlinks every flagged slot.
    void purge()
    {
        std::lock_guard<Mutex> g(writeLock);
        purgeLocked();
        reclaimRetired();
    }

    // Calls every live slot, newest first. Safe against connects and disconnects running on
    // another thread; never blocks, allocates or frees.
    void emit(Args... args)
    {
        // Ends the emission also when a slot throws.
        struct Depth
        {
            AsyncSlotsMap& map;
            EmitterSlot* slot;
            explicit Depth(AsyncSlotsMap& m) noexcept : map(m), slot(m.enterEmitter())
            {
                map.emitDepth.fetch_add(1);
            }
            ~Depth()
            {
                // Only the outermost emission purges; a nested one must leave the nodes its
                // outer walk is still on.
                if (map.emitDepth.fetch_sub(1) == 1 && map.pendingRemovals.load() != 0)
                {
                    std::unique_lock<Mutex> g(map.writeLock, std::try_to_lock);
                    if (g.owns_lock())
                        map.purgeLocked();
                }
                leaveEmitter(slot);
            }
        } depth(*this);

        for (Node* n = head.load(); n != nullptr; n = n->next.load())
        {
            SlotDefinition* def = n->def.get();
            if (!def->disconnected.load())
                def->slot(args...);
        }
    }

    std::uint64_t getSlotCount() const noexcept { return slotCount.load(); }
    std::uint32_t getPendingRemovalCount() const noexcept { return pendingRemovals.load(); }
    bool hasLiveSlots() const noexcept { return slotCount.load() != pendingRemovals.load(); }
    bool isEmitting() const noexcept { return emitDepth.load() > 0; }

private:
    // Emissions under way, per emitting thread, so that a disconnect can wait for the other
    // threads' ones. The sequence is odd while its thread is inside an emission.
    struct EmitterSlot
    {
        std::atomic<std::uint64_t> thread{0};
        std::atomic<std::uint32_t> depth{0};
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<bool> waiting{false};
    };
    static constexpr int emitterSlotCount = 8;

    // Null when more threads emit at once than there are slots; such an emission cannot be
    // waited for.
    EmitterSlot* enterEmitter() noexcept
    {
        const std::uint64_t self = currentThreadId();
        EmitterSlot* slot = nullptr;
        for (EmitterSlot& e : emitters)
            if (e.thread.load() == self)
            {
                slot = &e;
                break;
            }
        if (slot == nullptr)
            for (EmitterSlot& e : emitters)
            {
                std::uint64_t expected = 0;
                if (e.thread.compare_exchange_strong(expected, self))
                {
                    slot = &e;
                    break;
                }
            }
        if (slot != nullptr && slot->depth.fetch_add(1) == 0)
            slot->sequence.fetch_add(1);
        return slot;
    }

    static void leaveEmitter(EmitterSlot* slot) noexcept
    {
        if (slot != nullptr && slot->depth.fetch_sub(1) == 1)
        {
            slot->sequence.fetch_add(1);
            slot->thread.store(0);
        }
    }

    struct Node
    {
        std::atomic<Node*> next{nullptr};
        Node* retiredNext = nullptr;
        std::shared_ptr<SlotDefinition> def;
    };

    void disconnectImpl(const std::weak_ptr<SignalBodyBase>* self, const SlotKey& key)
    {
        std::lock_guard<Mutex> g(writeLock);
        reclaimRetired();
        std::atomic<Node*>* link = &head;
        Node* n = head.load();
        for (; n != nullptr; link = &n->next, n = n->next.load())
            if (!n->def->disconnected.load() && n->def->key == key)
                break;
        if (n == nullptr)
            return;
        if (self != nullptr && n->def->trackable != nullptr)
            n->def->trackable->removeConnection(*self, key);
        if (emitDepth.load() > 0)
        {
            n->def->disconnected.exchange(true);
            pendingRemovals.fetch_add(1);
            return;
        }
        // Flag first so that an emission starting now and reaching the node skips it.
        n->def->disconnected.exchange(true);
        link->store(n->next.load());
        slotCount.fetch_sub(1);
        n->next.store(nullptr);
        retireOrFree(n);
    }

    // Caller holds writeLock.
    void purgeLocked()
    {
        if (pendingRemovals.load() == 0)
            return;
        pendingRemovals.store(0);
        std::atomic<Node*>* link = &head;
        Node* n = head.load();
        while (n != nullptr)
        {
            Node* next = n->next.load();
            if (n->def->disconnected.load())
            {
                link->store(next);
                slotCount.fetch_sub(1);
                // A walker on n still finds its successor through n->next, so the node keeps
                // it until it is freed.
                n->retiredNext = retired;
                retired = n;
            }
            else
            {
                link = &n->next;
            }
            n = next;
        }
    }

    // Caller holds writeLock. Nodes unlinked before this point are unreachable for any
    // emission that starts after it; once no emission runs, none can be on them.
    void reclaimRetired()
    {
        if (retired != nullptr && emitDepth.load() == 0)
        {
            Node* r = retired;
            retired = nullptr;
            freeRetiredChain(r);
        }
    }

    // Frees a detached chain (linked through next) when nothing walks, else retires it.
    void retireOrFree(Node* chain)
    {
        if (chain == nullptr)
            return;
        if (emitDepth.load() == 0)
        {
            freeList(chain);
            return;
        }
        for (Node* n = chain; n != nullptr;)
        {
            Node* next = n->next.load();
            n->retiredNext = retired;
            retired = n;
            n = next;
        }
    }

    static void freeList(Node* n)
    {
        while (n != nullptr)
        {
            Node* next = n->next.load();
            delete n;
            n = next;
        }
    }

    static void freeRetiredChain(Node* n)
    {
        while (n != nullptr)
        {
            Node* next = n->retiredNext;
            delete n;
            n = next;
        }
    }

    std::atomic<std::uint64_t> slotCount{0};
    std::atomic<Node*> head{nullptr};
    std::atomic<int> emitDepth{0};
    std::atomic<std::uint32_t> pendingRemovals{0};
    Mutex writeLock;
    Node* retired = nullptr; // chained through retiredNext
    EmitterSlot emitters[emitterSlotCount];
};

template <typename LockPolicy, typename... Args> class SignalN : public SignalBase
{
public:
    using Body = AsyncSlotsMap<void(Args...), LockPolicy>;

    SignalN() = default;

    ~SignalN() override
    {
        std::shared_ptr<Body> taken;
        {
            std::lock_guard<Mutex> g(writer);
            live.store(nullptr);
            taken = std::move(bodyRef);
            bodyRef.reset();
        }
        if (taken)
        {
            taken->disconnectAll(taken);
            taken->waitForOtherEmitters();
        }
        // An emission in progress on this thread keeps its own reference; the body goes when
        // it returns.
    }

    template <typename Receiver, typename Class, typename... MArgs>
    void connect(Receiver* receiver, void (Class::*member)(MArgs...))
    {
        connectMember(static_cast<Class*>(receiver), member, receiver);
    }

    template <typename Receiver, typename Class, typename... MArgs>
    void connect(const Receiver* receiver, void (Class::*member)(MArgs...) const)
    {
        connectMember(static_cast<const Class*>(receiver), member, receiver);
    }

    template <typename Receiver, typename Class, typename... MArgs>
    void disconnect(Receiver* receiver, void (Class::*member)(MArgs...))
    {
        disconnectKey(SlotKey::forMember(static_cast<const Class*>(receiver), member));
    }

    template <typename Receiver, typename Class, typename... MArgs>
    void disconnect(const Receiver* receiver, void (Class::*member)(MArgs...) const)
    {
        disconnectKey(SlotKey::forMember(static_cast<const Class*>(receiver), member));
    }

    // Calls every live slot. Callable from any thread while connects and disconnects run
    // elsewhere; takes no blocking lock and allocates nothing.
    void emit(Args... args)
    {
        std::shared_ptr<Body> b = acquireLive();
        if (b)
            b->emit(args...);
    }

    std::shared_ptr<SignalBodyBase> body() const override { return slots(); }

    std::shared_ptr<Body> slots() const
    {
        std::lock_guard<Mutex> g(writer);
        return bodyRef;
    }

    // The current body as a weak reference; safe from any thread, allocates nothing.
    std::weak_ptr<Body> weakSlots() const noexcept
    {
        readers.fetch_add(1);
        std::weak_ptr<Body> w;
        if (Body* p = live.load())
            w = p->weak_from_this();
        readers.fetch_sub(1);
        return w;
    }

    bool hasSlots() const noexcept
    {
        readers.fetch_add(1);
        bool result = false;
        if (Body* p = live.load())
            result = p->hasLiveSlots();
        readers.fetch_sub(1);
        return result;
    }

protected:
    std::shared_ptr<Body> acquireLive() const noexcept
    {
        readers.fetch_add(1);
        std::shared_ptr<Body> b;
        if (Body* p = live.load())
            b = p->weak_from_this().lock();
        readers.fetch_sub(1);
        return b;
    }

private:
    template <typename Class, typename MemberPtr, typename Receiver>
    void connectMember(Class* target, MemberPtr member, Receiver* receiver)
    {
        Trackable* trackable = nullptr;
        if constexpr (std::is_base_of_v<Trackable, std::remove_cv_t<Receiver>>)
            trackable = const_cast<Trackable*>(static_cast<const Trackable*>(receiver));
        const SlotKey key = SlotKey::forMember(static_cast<const Class*>(target), member);
        typename Body::Slot slot = [target, member](Args... args)
        {
            (target->*member)(args...);
        };

        std::lock_guard<Mutex> g(writer);
        releaseRetiredBodies();
        if (!bodyRef)
        {
            bodyRef = std::make_shared<Body>();
            live.store(bodyRef.get());
        }
        bodyRef->connect(bodyRef, key, std::move(slot), trackable);
    }

    void disconnectKey(const SlotKey& key)
    {
        std::shared_ptr<Body> body;
        {
            std::lock_guard<Mutex> g(writer);
            releaseRetiredBodies();
            if (!bodyRef)
                return;
            body = bodyRef;
            bodyRef->disconnect(bodyRef, key);
            if (!bodyRef->hasLiveSlots())
            {
                // Drop the body; a later connect starts a fresh one. While an emitter may
                // still be taking a reference, or holds one, the body is parked so that its
                // last release never happens on the emitting thread.
                live.store(nullptr);
                parked.push_back(std::move(bodyRef));
                bodyRef.reset();
                releaseRetiredBodies();
            }
        }
        // On return the slot runs on no other thread: its receiver may be destroyed.
        body->waitForOtherEmitters();
        body.reset();
        std::lock_guard<Mutex> g(writer);
        releaseRetiredBodies();
    }

    // Caller holds writer.
    void releaseRetiredBodies()
    {
        if (parked.empty() || readers.load() != 0)
            return;
        for (auto it = parked.begin(); it != parked.end();)
        {
            if (it->use_count() == 1)
                it = parked.erase(it);
            else
                ++it;
        }
    }

    mutable Mutex writer;
    std::shared_ptr<Body> bodyRef;
    std::atomic<Body*> live{nullptr};
    mutable std::atomic<int> readers{0};
    std::vector<std::shared_ptr<Body>> parked;
};

template <typename... Args> using Signal = SignalN<dummy_mutex, Args...>;

} // namespace zeq
