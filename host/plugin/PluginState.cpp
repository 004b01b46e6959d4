#include "host/plugin/Plugin.h"

#include "host/plugin/StateChunk.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"

#include <tinyxml2.h>

#include <juce_events/juce_events.h>

#include <algorithm>

namespace zeq
{

namespace
{
std::shared_ptr<tinyxml2::XMLDocument> newDocument()
{
    return std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
}

std::string printed(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return std::string(printer.CStr(), size_t(std::max(printer.CStrSize() - 1, 0)));
}

// The engine's element of a state tree: the one child of a "ZEQ4" root; null for anything else.
tinyxml2::XMLElement* engineNodeOf(tinyxml2::XMLDocument& document)
{
    if (document.Error())
        return nullptr;
    tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr || String(root->Name()) != "ZEQ4")
        return nullptr;
    tinyxml2::XMLElement* node = root->FirstChildElement();
    return node != nullptr && String(node->Name()) == "Engine" ? node : nullptr;
}

// The engine for a restored root: only an "Engine" element can become one.
Engine* createEngineFor(const tinyxml2::XMLElement& node)
{
    if (String(node.Name()) != "Engine")
        return nullptr;
    if (ElementRegistry::instance().contains(String("Engine")))
    {
        Element* created = ElementRegistry::instance().create(String("Engine"));
        if (auto* e = dynamic_cast<Engine*>(created))
            return e;
        delete created;
        return nullptr;
    }
    return new Engine(String("Engine"));
}
} // namespace

bool Plugin::actsAsMessageThread()
{
    // A thread that holds the message manager's lock keeps the message thread waiting.
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

void Plugin::writeStateDocument(tinyxml2::XMLElement* root)
{
    if (root == nullptr || engine == nullptr)
        return;
    XmlSaveContext context;
    engine->writeXml(*root, context);
    engine->clearModified();
}

std::string Plugin::serialiseState()
{
    if (engine == nullptr)
        return {};
    auto document = newDocument();
    auto* root = document->NewElement("ZEQ4");
    document->InsertEndChild(root);
    writeStateDocument(root);
    if (root->FirstChildElement() == nullptr)
        return {}; // nothing was written: not a state
    std::string text = printed(*document);
    std::lock_guard<std::mutex> guard(stateMutex);
    lastSavedState = text;
    return text;
}

void Plugin::getStateInformation(juce::MemoryBlock& destData)
{
    // Held, the message thread cannot change the tree while it is written here. Never waited for
    // long: a message thread that waits for this thread would never let go.
    HostThreadLock hostThread(locksOutMessageThread(), hostLockWaitMilliseconds);
    std::string text;
    {
        // A state set but not applied yet is the one the host gets back.
        std::lock_guard<std::mutex> guard(stateMutex);
        if (!pendingStates.empty())
            text = printed(*pendingStates.back().document);
    }
    if (text.empty())
    {
        if (Plugin::actsAsMessageThread() || juce::PluginHostType().isLogic())
            text = serialiseState();
        else
        {
            // Written on the message thread; the wait is bounded so a host that holds the
            // message thread while asking from another one gets the last good state instead.
            struct Job
            {
                juce::WaitableEvent done;
                std::string text;
            };
            auto job = std::make_shared<Job>();
            auto token = alive;
            Plugin* self = this;
            const bool posted = juce::MessageManager::callAsync(
                [job, token, self]
                {
                    if (token->load())
                        job->text = self->serialiseState();
                    job->done.signal();
                });
            if (posted && job->done.wait(stateWaitMilliseconds))
                text = job->text;
        }
    }
    if (text.empty())
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        text = lastSavedState;
    }
    destData.reset();
    if (text.empty())
        return; // no state was ever written: hand out nothing rather than an empty tree
    StateChunk::write(destData, text.data(), text.size());
}

void Plugin::setNextStateFile(const String& path)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    nextStateFile = path;
}

void Plugin::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // Held, the state is applied here and now, as on the message thread; not had at once, it is
    // left pending for the message thread, so restoring never waits.
    HostThreadLock hostThread(locksOutMessageThread(), hostLockWaitMilliseconds);
    PendingState state{newDocument(), String()};
    {
        // The standalone program's state file, when it names one: for this state only.
        std::lock_guard<std::mutex> guard(stateMutex);
        std::swap(state.path, nextStateFile);
    }
    const StateChunk::Decoded decoded = StateChunk::read(data, size_t(sizeInBytes));
    if (!decoded.restores())
        return; // another version or a damaged chunk: what is pending or applied stays
    state.document->Parse(decoded.text.data(), decoded.text.size());
    if (engineNodeOf(*state.document) == nullptr)
        return; // not a state tree: refused the same way
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (pendingStates.size() >= pendingStateLimit)
            pendingStates.erase(pendingStates.begin());
        pendingStates.push_back(std::move(state));
    }
    if (Plugin::actsAsMessageThread())
    {
        applyPendingState();
        return;
    }
    auto token = alive;
    Plugin* self = this;
    juce::MessageManager::callAsync(
        [token, self]
        {
            if (token->load())
                self->applyPendingState();
        });
}

void Plugin::applyPendingState()
{
    // They stay pending (and are what the host reads back) until the engine is in place.
    std::vector<PendingState> states;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        states = pendingStates;
    }
    if (states.empty())
        return;
    // The newest that loads wins; a tree that does not read keeps the engine that is there. The
    // engine is made, loaded (with the files it names) and prepared before the render lock is
    // taken, and the lock is held only to put it in place.
    boost::shared_ptr<Engine> fresh;
    for (auto it = states.rbegin(); it != states.rend() && fresh == nullptr; ++it)
    {
        tinyxml2::XMLElement* node = engineNodeOf(*it->document);
        if (node == nullptr)
            continue;
        boost::shared_ptr<Engine> candidate(createEngineFor(*node));
        if (candidate == nullptr)
            continue;
        XmlLoadContext context;
        if (!it->path.isEmpty())
            context.baseFolder = Path(it->path).parent();
        context.readConnections = true;
        if (candidate->loadFromXml(*node, context, 0x7fffffff))
            fresh = std::move(candidate);
    }
    EngineSetup old;
    if (fresh != nullptr)
    {
        old = installEngine(fresh);
        if (engineProxy != nullptr)
            engineProxy->setEngine(engine.get());
    }
    {
        // Done with; one set meanwhile stays for its own turn.
        std::lock_guard<std::mutex> guard(stateMutex);
        pendingStates.erase(std::remove_if(pendingStates.begin(), pendingStates.end(),
                                           [&](const PendingState& p)
                                           {
                                               for (const PendingState& done : states)
                                                   if (done.document == p.document)
                                                       return true;
                                               return false;
                                           }),
                            pendingStates.end());
    }
    // The old engine's elements still point at the old buses: the engine goes first, after every
    // view moved to the new one.
    retireEngine(old.engine);
    old.engine.reset();
}

} // namespace zeq
