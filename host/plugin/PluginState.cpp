#include "host/plugin/Plugin.h"

#include "host/plugin/StateChunk.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"

#include <tinyxml2.h>

#include <juce_events/juce_events.h>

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
    std::string text;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (pendingState != nullptr)
            text = printed(*pendingState);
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
    const StateChunk::Decoded decoded = StateChunk::read(data, size_t(sizeInBytes));
    auto document = newDocument();
    if (decoded.restores())
        document->Parse(decoded.text.data(), decoded.text.size());
    String statePath; // the standalone program's state file, when it names one
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        pendingState = document;
        std::swap(statePath, nextStateFile);
    }
    if (Plugin::actsAsMessageThread())
    {
        applyPendingState(document, statePath);
        return;
    }
    auto token = alive;
    Plugin* self = this;
    juce::MessageManager::callAsync(
        [token, self, document, statePath]
        {
            if (token->load())
                self->applyPendingState(document, statePath);
        });
}

void Plugin::applyPendingState(const std::shared_ptr<tinyxml2::XMLDocument>& document,
                               const String& statePath)
{
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (document == nullptr || pendingState != document)
            return; // superseded by a later state, or already applied
    }
    // The old engine's elements still point at the old buses: both go together, after every
    // view moved to the new engine.
    boost::shared_ptr<Engine> old;
    std::unique_ptr<zeq::Bus> oldMain;
    std::vector<std::shared_ptr<zeq::Bus>> oldAux;
    {
        ScopedCriticalSection lock(renderLock);
        const tinyxml2::XMLElement* root = document->Error() ? nullptr : document->FirstChildElement();
        tinyxml2::XMLElement* node = nullptr;
        if (root != nullptr && String(root->Name()) == "ZEQ4")
            node = const_cast<tinyxml2::XMLElement*>(root)->FirstChildElement();
        if (node != nullptr)
        {
            boost::shared_ptr<Engine> fresh(createEngineFor(*node));
            if (fresh != nullptr)
            {
                XmlLoadContext context;
                if (!statePath.isEmpty())
                    context.baseFolder = Path(statePath).parent();
                context.readConnections = true;
                // A tree that does not read keeps the engine that is there.
                if (fresh->loadFromXml(*node, context, 0x7fffffff))
                {
                    old = engine;
                    engine = fresh;
                    oldMain = std::move(mainBus);
                    oldAux = std::move(auxBuses);
                    auxBuses.clear();
                    if (preparedSampleRate > 0.0 && preparedBlockSize > 0)
                        prepareEngine(preparedSampleRate, preparedBlockSize);
                }
            }
        }
        if (engineProxy != nullptr)
            engineProxy->setEngine(engine.get());
        std::lock_guard<std::mutex> guard(stateMutex);
        if (pendingState == document)
            pendingState.reset();
    }
    retireEngine(old);
    old.reset();
    oldAux.clear();
    oldMain.reset();
}

} // namespace zeq
