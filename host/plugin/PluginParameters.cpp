/*
 * Keeps the plug-in's list of host-visible parameters and the map from engine targets to the slots
 * that drive them. A parameter's position in exportedParameters is its index for lookups, for
 * automationTargets and in the saved XML, so the list must be built in the same order before a
 * saved state is read. Binding checks a target against the current engine, then updates map and
 * parameter together. Before an engine goes, the parameters let go of it and hostCalls is waited
 * on. The VST3 functions at the end pass host objects and queries on.
 */
#include "host/plugin/Plugin.h"

#include "host/plugin/ExportedPluginParameter.h"

#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <tinyxml2.h>

#include <charconv>
#include <cstring>

namespace zeq
{

// ----- exported list ---------------------------------------------------------------------------

ExportedPluginParameter* Plugin::exportParameter(const String& elementPath, unsigned parameterId,
                                                 const String& displayName, int versionHint)
{
    if (engineProxy == nullptr)
        return nullptr;
    // The index is the list size before the push, so it equals the position taken: the third
    // parameter gets 2.
    auto* p = new ExportedPluginParameter(*engineProxy, elementPath, parameterId, displayName,
                                          int32_t(exportedParameters.size()), versionHint);
    p->setHostCallGuard(hostCalls);
    exportedParameters.push_back(p);
    // addParameter() gives the JUCE processor ownership; exportedParameters holds plain pointers,
    // so clearing that list deletes nothing.
    addParameter(p);
    return p;
}

ExportedPluginParameter* Plugin::addAutomationSlot(const String& defaultName)
{
    if (engineProxy == nullptr)
        return nullptr;
    auto* p = new ExportedPluginParameter(*engineProxy, defaultName, int32_t(exportedParameters.size()), 1);
    p->setHostCallGuard(hostCalls);
    exportedParameters.push_back(p);
    addParameter(p);
    return p;
}

ExportedPluginParameter* Plugin::getExportedParameter(int32_t index) const
{
    return index >= 0 && size_t(index) < exportedParameters.size() ? exportedParameters[size_t(index)]
                                                                   : nullptr;
}

std::optional<int32_t> Plugin::findExportedParameterIndex(const String& elementPath,
                                                          unsigned parameterId) const
{
    for (size_t i = 0; i < exportedParameters.size(); ++i)
    {
        const auto* p = exportedParameters[i];
        if (p->getPath() == Path(elementPath) && p->getParameterId() == parameterId)
            return int32_t(i);
    }
    return std::nullopt;
}

void Plugin::releaseExportedBindings()
{
    for (auto* p : exportedParameters)
        if (p->isTargeted())
            p->unbind(false);
    exportedParameters.clear();
    // The engine may go right after: no host call may still be on its way into it.
    hostCalls->waitForCallsInFlight();
}

// The old engine is dereferenced here, so the caller keeps it alive until this returns. A null one
// skips that step but still waits for host calls.
void Plugin::retireEngine(const boost::shared_ptr<Engine>& old)
{
    if (old != nullptr)
        for (auto* p : exportedParameters)
            p->forgetElementsUnder(*old);
    hostCalls->waitForCallsInFlight();
}

// ----- automation slots ------------------------------------------------------------------------

bool Plugin::isEngineElementValid(const ParameterTarget& target) const
{
    if (engine == nullptr || target.path.isEmpty() || target.name.isEmpty())
        return false;
    Element* e = engine->findElement(target.path);
    // An id of 0 means the element has no parameter of that name.
    return e != nullptr && e->getParameterIdByName(target.name.c_str()) != 0;
}

bool Plugin::bindAutomation(const ParameterTarget& target, const String& displayName)
{
    if (automationTargets.count(target) != 0 || !isEngineElementValid(target))
        return false;
    const size_t n = exportedParameters.size();
    // A free slot that last served this target gets it back first; nextAutomationSlot then stays
    // as it was.
    for (size_t i = 0; i < n; ++i)
    {
        auto* p = exportedParameters[i];
        if (!p->isBound() && !p->isTargeted() && p->getPreviousTarget() == target)
        {
            automationTargets[target] = int32_t(i);
            p->bindToTarget(target, displayName);
            return true;
        }
    }
    // Otherwise the search goes round from nextAutomationSlot: with 8 slots and a start of 6 it
    // tries 6, 7, then 0 to 5, and taking 7 moves the start to 0. An empty list never reaches the
    // modulo.
    for (size_t k = 0; k < n; ++k)
    {
        const size_t i = (nextAutomationSlot + k) % n;
        auto* p = exportedParameters[i];
        if (!p->isTargeted())
        {
            automationTargets[target] = int32_t(i);
            p->bindToTarget(target, displayName);
            nextAutomationSlot = uint32_t((i + 1) % n);
            return true;
        }
    }
    return false;
}

void Plugin::unbindAutomation(const ParameterTarget& target)
{
    const auto it = automationTargets.find(target);
    if (it != automationTargets.end() && it->second >= 0 && size_t(it->second) < exportedParameters.size())
        releaseAutomationSlot(it->second);
}

void Plugin::releaseAutomationSlot(int32_t index)
{
    auto* p = getExportedParameter(index);
    if (p == nullptr)
        return;
    // The slot's target is the map key, so the entry is erased before unbind() changes the slot.
    automationTargets.erase(p->getTarget());
    if (p->isTargeted())
        p->unbind(true);
}

void Plugin::assignAutomationSlot(int32_t index, const ParameterTarget& target)
{
    // Every refusal comes before the release, so a rejected target leaves the slot's present
    // binding alone. A target that already has a slot is refused, even if it is this one.
    if (getExportedParameter(index) == nullptr || automationTargets.count(target) != 0 ||
        !isEngineElementValid(target))
        return;
    releaseAutomationSlot(index);
    automationTargets[target] = index;
    exportedParameters[size_t(index)]->bindToTarget(target, String(""));
}

String Plugin::getAutomationSlotName(int32_t index) const
{
    const ExportedPluginParameter* p = getExportedParameter(index);
    return p != nullptr ? p->getDisplayName() : String();
}

void Plugin::clearAutomation()
{
    for (auto* p : exportedParameters)
        if (p->isTargeted())
            p->unbind(true);
    automationTargets.clear();
    nextAutomationSlot = 0;
}

bool Plugin::writeAutomationXml(tinyxml2::XMLElement* parent)
{
    if (parent == nullptr)
        return false;
    bool wrote = false;
    for (size_t i = 0; i < exportedParameters.size(); ++i)
    {
        const auto* p = exportedParameters[i];
        if (!p->isTargeted())
            continue;
        // tinyxml2 links only nodes made by the same document, so the record comes from the
        // parent's.
        auto* record = parent->GetDocument()->NewElement("AutomationConnection");
        record->SetAttribute("sourceIndex", int(i));
        record->SetAttribute("targetPath", p->getTarget().path.c_str());
        record->SetAttribute("parameterName", p->getTarget().name.c_str());
        record->SetAttribute("parameterDisplayName", p->getDisplayName().c_str());
        parent->InsertEndChild(record);
        wrote = true;
    }
    return wrote;
}

void Plugin::readAutomationXml(tinyxml2::XMLElement* parent)
{
    // Clearing comes before the null test, so a null parent drops the current bindings.
    clearAutomation();
    if (parent == nullptr || exportedParameters.empty())
        return;
    const size_t n = exportedParameters.size();
    for (auto* record = parent->FirstChildElement("AutomationConnection"); record != nullptr;
         record = record->NextSiblingElement("AutomationConnection"))
    {
        const char* indexText = record->Attribute("sourceIndex");
        if (indexText == nullptr)
            continue;
        long long index = -1;
        const char* end = indexText + std::strlen(indexText);
        const auto [ptr, ec] = std::from_chars(indexText, end, index);
        // The whole text must be an index in range: with 16 slots "15" passes, while "16", "-1",
        // "3x" and an overflowing number are skipped and later records still load.
        if (ec != std::errc() || ptr != end || index < 0 || size_t(index) >= n)
            continue;
        const char* path = record->Attribute("targetPath");
        const char* name = record->Attribute("parameterName");
        if (path == nullptr || name == nullptr || *path == 0 || *name == 0)
            continue;
        const char* shown = record->Attribute("parameterDisplayName");
        const ParameterTarget target{String(path), String(name)};
        // The engine must already hold its elements when this runs, or the records are dropped
        // here.
        if (!isEngineElementValid(target))
            continue;
        auto* p = exportedParameters[size_t(index)];
        if (p->isTargeted())
            p->unbind(true);
        p->bindToTarget(target, shown != nullptr && *shown != 0 ? String(shown) : String(name));
        automationTargets.emplace(target, int32_t(index));
        // Later searches start after the last accepted record: index 5 of 16 gives 6, and 15 wraps
        // to 0.
        nextAutomationSlot = uint32_t((size_t(index) + 1) % n);
    }
}

// ----- VST3 extensions -------------------------------------------------------------------------

int32_t Plugin::queryIAudioProcessor(const Steinberg::TUID iid, void** obj)
{
    return queryNksExtension(iid, obj);
}

void Plugin::setIHostApplication(Steinberg::FUnknown* host)
{
    hostInterface.setHostApplication(host);
}

void Plugin::setIComponentHandler(Steinberg::FUnknown* handler)
{
    void* held = nullptr;
    if (handler == nullptr ||
        handler->queryInterface(Steinberg::Vst::IComponentHandler_iid, &held) != Steinberg::kResultOk)
        held = nullptr;
    // queryInterface() returned a counted reference, which componentHandler now owns; the replaced
    // one is released. A null handler, or one without the interface, stores null.
    if (Steinberg::FUnknown* old = componentHandler.exchange(static_cast<Steinberg::Vst::IComponentHandler*>(held)))
        old->release();
}

void Plugin::tellHostLatencyChanged()
{
    // The downcast holds because setIComponentHandler() stores what was obtained for this
    // interface id.
    if (Steinberg::FUnknown* held = componentHandler.load())
        static_cast<Steinberg::Vst::IComponentHandler*>(held)->restartComponent(Steinberg::Vst::kLatencyChanged);
}

bool Plugin::queryHostInterface(uint32_t code, int64_t a, int64_t b) const
{
    return hostInterface.query(code, a, b);
}

uint8_t Plugin::nearestNksColourIndex(juce::Colour colour) noexcept
{
    // The zeq:: prefix selects the free function; the bare name would find this member instead.
    return zeq::nearestNksColourIndex(colour.getARGB());
}

} // namespace zeq
