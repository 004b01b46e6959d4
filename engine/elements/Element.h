#pragma once

#include "engine/elements/ElementProperty.h"
#include "engine/elements/ElementSignals.h"
#include "engine/elements/ElementState.h"
#include "engine/parameters/ParameterOwner.h"
#include "utils/platform/CriticalSection.h"
#include "utils/text/String.h"
#include "utils/text/StringPool.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace juce
{
class Component;
}

namespace zeq
{

class ControlSignalMapper;
class ControlSignalSource;
class ElementParamEnvelope;
class EngineProxy;
class Error;
class Path;
class ParameterInfoBase;
class RenderContext;
class ScratchArena;
class SignalConnection;
class XmlLoadContext;
class XmlSaveContext;
struct EngineEvent;
template <typename T> class ParameterInfo;

// What an editor component is created for.
struct ElementComponentContext
{
    Element* element = nullptr;
    EngineProxy* proxy = nullptr;
};

// The request handed to Element::addConnection; everything after sourceName goes to the
// parameter's envelope unchanged.
struct ConnectionRequest
{
    String name; // empty: a generated "SignalConnection %1" name
    unsigned parameterIndex = 0;
    String sourceName;
    int mode = 0; // 0 modulation, 1 edition
    float ratio = 0.0f;
    bool saved = true;
    String mapperName;
    bool inverted = false;
};

// One parameter as describeParameterAt reports it.
struct ParameterSummary
{
    String name;
    int kind = 5;
    unsigned id = 0;
};

// What most elements never need; created on first use.
struct ElementExtension
{
    ElementExtension();
    ~ElementExtension();

    std::map<String, String> childGroups;
    std::vector<ControlSignalMapper*> mappers;
    std::vector<std::unique_ptr<Error>> storedErrors;
    std::map<String, ElementProperty> properties;
    SignalN<dummy_mutex, Element*, ControlSignalMapper*> mapperAdded;
    SignalN<dummy_mutex, Element*, ControlSignalMapper*> mapperRemoved;
};

// Base of every object of the engine. Elements form a tree: an element owns its children
// through shared handles (kept sorted by name), knows its parent and is found by name or by
// a '/'-separated path. It carries registered parameters, string properties and render
// states, and writes and reads itself as XML.
class Element : public ParameterOwner, public boost::enable_shared_from_this<Element>
{
public:
    enum Flag : uint8_t
    {
        FlagPerVoice = 0x01,
        FlagDestroyedEmitted = 0x02,
        FlagSaved = 0x04,
        FlagModified = 0x08,
        FlagPrepared = 0x10
    };

    // Resolution of names through child groups, group chains and "$Type" walks stops after
    // this many steps, so a cyclic configuration cannot hang a lookup.
    static constexpr int maxResolutionDepth = 64;
    // Larger than any element file the engine writes: a larger one is refused before it is read.
    static constexpr std::int64_t maxFileBytes = std::int64_t{256} << 20;

    Element(const String& typeName, const String& name);
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // ----- virtual interface, in slot order ---------------------------------------------------
    virtual ~Element();
    virtual void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context);
    virtual bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version);
    virtual void removeUnresolvedConnections();
    virtual void initialize();
    virtual ElementState* createState(ScratchArena& arena);
    virtual void reset();
    virtual juce::Component* createComponent(const ElementComponentContext& context);
    virtual CriticalSection& getLock();
    virtual void setParent(Element* newParent);
    virtual String getPath() const;
    virtual String makeUniqueChildName(const String& prefix, int first);
    virtual unsigned toParameterId(unsigned index) const;
    virtual unsigned getParameterIdByName(const char* name) const;
    virtual Element* findElement(const String& nameOrPath);
    virtual ControlSignalSource* findControlSignalSource(const String& name, bool lock);
    virtual void collectControlSignalSourceNames(std::vector<String>& out);
    virtual void findElementsByPath(const String& path, std::vector<Element*>& out);

    virtual void setStringParameter(unsigned index, const String& value);
    virtual void setIntParameter(unsigned index, int value);
    virtual void setBoolParameter(unsigned index, bool value);
    virtual void setFloatParameter(unsigned index, float value);
    virtual void changeStringParameter(unsigned index, const String& value, bool deferred);
    virtual void changeIntParameter(unsigned index, int value, bool deferred);
    virtual void changeBoolParameter(unsigned index, bool value, bool deferred);
    virtual void changeFloatParameter(unsigned index, float value, bool deferred);
    virtual float getFloatParameter(unsigned index, int* error = nullptr) const;
    virtual ParameterInfo<float>* getFloatParameterInfo(unsigned index) const;
    virtual bool getBoolParameter(unsigned index, int* error = nullptr) const;
    virtual ParameterInfo<bool>* getBoolParameterInfo(unsigned index) const;
    virtual int getIntParameter(unsigned index, int* error = nullptr) const;
    virtual ParameterInfo<int>* getIntParameterInfo(unsigned index) const;
    virtual String getStringParameter(unsigned index, int* error = nullptr) const;
    virtual ParameterInfo<String>* getStringParameterInfo(unsigned index) const;

    virtual void startVoice(RenderContext& context, const EngineEvent& event);
    virtual void releaseVoice(RenderContext& context, const EngineEvent& event);
    virtual void endVoice(RenderContext& context, const EngineEvent& event);

    virtual String makeConnectionName(unsigned index);
    virtual void addConnection(const ConnectionRequest& request, bool lock);
    virtual void removeConnection(unsigned index, const String& connectionName, bool lock);
    virtual void getConnections(unsigned index, std::vector<String>& out, int list);

    virtual void reportError(Error* error);
    virtual void forwardStoredErrors();
    virtual void setPolyphonic(bool on);
    virtual void writeAttributes(tinyxml2::XMLElement& node, int& version);
    virtual bool readAttributes(tinyxml2::XMLElement& node, int version);
    virtual void prepare();
    virtual float getMemoryUsageMb() const;
    virtual ElementState* cloneState(ScratchArena& arena);

    // ----- identity and flags ---------------------------------------------------------------
    const String& getTypeName() const noexcept { return typeName.text(); }
    const String& getName() const noexcept { return name.text(); }
    void setName(const String& newName);
    Element* getParent() const noexcept { return parent; }
    Element* getRoot() noexcept;
    uint16_t getSerial() const noexcept { return serial; }
    uint8_t getFlags() const noexcept { return flags.load(std::memory_order_relaxed); }
    bool isPerVoice() const noexcept { return (getFlags() & FlagPerVoice) != 0; }
    bool isSaved() const noexcept { return (getFlags() & FlagSaved) != 0; }
    bool isPrepared() const noexcept { return (getFlags() & FlagPrepared) != 0; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int16_t getChangeCount() const noexcept { return changeCount; }

    ElementSignals& getSignals();
    ElementSignals* findSignals() const noexcept { return signals.load(std::memory_order_acquire); }
    ElementExtension& getExtension();
    ElementExtension* findExtension() const noexcept { return extension.get(); }

    // ----- children ---------------------------------------------------------------------------
    const std::vector<boost::shared_ptr<Element>>& getChildren() const noexcept { return children; }
    void addChild(boost::shared_ptr<Element> child);
    void addChildElement(Element* child);
    void setChild(boost::shared_ptr<Element> child);
    void setChildElement(Element* child);
    void removeChild(Element* child);
    boost::shared_ptr<Element> findChildSlot(const Element& child) const;
    boost::weak_ptr<Element> findChildWeak(const Element& child) const;

    // ----- child groups -----------------------------------------------------------------------
    void addChildGroup(const String& group, const String& target);
    bool resolveChildGroup(const String& name, String& out) const;
    bool hasChildGroup(const String& name) const;

    // ----- properties -------------------------------------------------------------------------
    bool hasProperty(const String& propertyName) const;
    ElementProperty getProperty(const String& propertyName) const;
    bool setProperty(const String& propertyName, const ElementProperty& property);
    bool removeProperty(const String& propertyName);
    void forEachProperty(const std::function<void(const String&, const ElementProperty&)>& callback) const;

    // ----- mappers ----------------------------------------------------------------------------
    void addMapper(ControlSignalMapper* mapper);
    void removeMapper(ControlSignalMapper* mapper);
    void removeAllMappers();
    ControlSignalMapper* findMapper(const String& mapperName) const;

    // ----- modified flag ----------------------------------------------------------------------
    bool isModified() const noexcept { return (getFlags() & FlagModified) != 0; }
    void markModified();
    void clearModified();

    // ----- errors -----------------------------------------------------------------------------
    void reportErrorMessage(const char* operation, const String& message);
    std::size_t getStoredErrorCount() const noexcept;

    // ----- memory -----------------------------------------------------------------------------
    float getTotalMemoryUsageMb() const;
    void notifyMemorySizeChanged();

    // ----- preparation and states -------------------------------------------------------------
    void prepareTree(float rate, int frames);
    void setStates(ElementState* prototype, ElementState* shared);
    ElementState* getPrototypeState() const override { return prototypeState; }
    ElementState* getSharedState() const override { return sharedState; }

    // The element as its parameters see it.
    void markModifiedByParameter() override { markModified(); }
    void syncEnvelopeFromParameter(ElementParamEnvelope& envelope) override;
    ParameterInfo<bool>* findBoolParameterById(unsigned id) const override;

    // ----- parameters (registration, lookups, per-block steps) --------------------------------
    void registerParameters(const String& className, const std::vector<ParameterInfo<float>*>* floatInfos,
                            const std::vector<ParameterInfo<bool>*>* boolInfos,
                            const std::vector<ParameterInfo<int>*>* intInfos,
                            const std::vector<ParameterInfo<String>*>* stringInfos);
    void addFloatParameter(ParameterInfo<float>* info);
    void addIntParameter(ParameterInfo<int>* info);
    void addBoolParameter(ParameterInfo<bool>* info);
    void addStringParameter(ParameterInfo<String>* info);
    void removeParameter(unsigned id);

    ParameterInfo<float>* findFloatInfo(unsigned index) const;
    ParameterInfo<int>* findIntInfo(unsigned index) const;
    ParameterInfo<bool>* findBoolInfo(unsigned index) const;
    ParameterInfo<String>* findStringInfo(unsigned index) const;
    ParameterInfoBase* findParameterInfo(unsigned index) const;
    ParameterInfoBase* findParameterInfoById(unsigned id) const;
    ElementParamEnvelope* findParameterEnvelope(unsigned index) const;
    unsigned getParameterCount() const noexcept { return static_cast<unsigned>(parameters.size()); }
    ParameterInfoBase* getParameterAt(unsigned position) const
    {
        return position < parameters.size() ? parameters[position] : nullptr;
    }
    ParameterSummary describeParameterAt(unsigned position) const;
    const std::vector<ElementParamEnvelope*>& getEnvelopes() const noexcept { return envelopes; }
    const std::vector<ElementParamEnvelope*>& getModulatedEnvelopes() const noexcept
    {
        return modulatedEnvelopes;
    }

    void emitParameterChanged(unsigned id) override;
    void notifyParameterChanged(unsigned id, bool markAsModified);

    void applyPendingParameters(ElementState& state);
    // Audio thread: the queued changes into the prototype state, unless another thread holds
    // the values lock; they are then applied at the next call.
    void applyPendingToPrototype();
    // Guards the prototype state, which the audio thread writes queued changes into: the
    // element's value getters, immediate setters and its saving hold it; the audio thread
    // only tries it (host calls made on the audio thread should try it too).
    CriticalSection& getValuesLock() const noexcept { return valuesLock; }
    void evaluateModulation(RenderContext& context, int frames, ElementState& state);
    void evaluateEnvelopes(RenderContext& context, const std::vector<ElementParamEnvelope*>& list, int frames,
                           ElementState& state, bool& constant);
    void applyModulation(RenderContext& context, ElementState& state, unsigned subBlock);
    void refreshState(RenderContext& context, int frames, ElementState& state);
    void copyValuesToSharedState();
    // Not while rendering (preparation): values still queued go into the prototype and the
    // shared state at once, so that the first rendered block starts from them.
    void applyQueuedChangesToStates();
    // Audio thread, before the first block after a preparation, for this element and its
    // children: values queued since take effect at once, in both states and the envelopes,
    // without a glide, as if set before the preparation. Nothing waits: an element whose values
    // another thread holds takes its changes the usual way, and texts always do.
    void settleQueuedChanges();
    void startEnvelopes(RenderContext& context, const EngineEvent& event, unsigned offset);
    void updateModulatedEnvelopes(ElementParamEnvelope* envelope);

    void DumpParameters() const;

    // ----- XML --------------------------------------------------------------------------------
    bool loadFromXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version);
    bool readConnections(tinyxml2::XMLElement& node, XmlLoadContext& context, int version);
    bool readMappers(tinyxml2::XMLElement& node, XmlLoadContext& context, int version);
    bool readProperties(tinyxml2::XMLElement& node, XmlLoadContext& context, int version);
    void writeConnections(tinyxml2::XMLElement& node, XmlSaveContext& context);
    void writeMappers(tinyxml2::XMLElement& node, XmlSaveContext& context);
    void writeProperties(tinyxml2::XMLElement& node);
    // Element files: the document under "ZEQ4" ("TollicProgram" in the export form) with the
    // element and its "NeededFS" entries.
    void toXmlText(std::vector<char>& out, XmlSaveContext& context);
    bool saveToFile(const Path& path, XmlSaveContext& context);
    static bool loadFromXmlText(Element& element, const std::vector<char>& text, XmlLoadContext& context);
    static bool loadFromFile(Element& element, const Path& path, XmlLoadContext& context);

    // Referenced files of saved elements: the form to store for a path (copying the file beside
    // the saved document when asked), and the path a stored form stands for.
    static Path storeReferencedPath(const Path& path, XmlSaveContext& context);
    // The stored form of a path without copying: the volume it needs is noted (a disk image, or
    // a "$" volume not mounted here), and it is made relative when the save asks.
    static Path noteReferencedPath(const Path& path, XmlSaveContext& context);
    static Path resolveReferencedPath(const Path& path, const XmlLoadContext& context);

    // ----- the element base's own parameter table ---------------------------------------------
    static unsigned displayTypeId();
    static unsigned memorySizeId();
    static unsigned bypassId();
    static unsigned genericParameterId(unsigned k); // "Param%1", k from 0 to 127; 0 for other k

    // Lets the enclosing layer (or every layer of the enclosing program) forget this element's
    // per-voice states. The voice containers install how a layer forgets them; element classes
    // whose destructors need it early call notifyEnclosingLayer first.
    using LayerStateForgetter = void (*)(Element& layer, Element& element);
    static void setLayerStateForgetter(LayerStateForgetter forgetter) noexcept;
    void notifyEnclosingLayer();
    // The same for this element and every element below it, while the way up to the layer still
    // stands: once the element leaves the tree nothing could find their states, and a voice would
    // free them after their elements are gone.
    void forgetSubtreeStates();

protected:
    // Destructors of element classes call this first, so the signal goes out while the object
    // is still whole; the base destructor then does not emit again.
    void emitDestroyed();

private:
    friend struct ElementAccess;

    enum class GroupResolution
    {
        NotGroup,
        Resolved,
        Cycle
    };
    GroupResolution resolveGroupChain(const String& name, String& out) const;
    void emitGroupChanged(const String& group, int depth);
    Element* findElementAt(const String& nameOrPath, int depth);
    void findElementsByPathAt(const String& path, std::vector<Element*>& out, int depth);
    void collectMatchingChildren(const String& pattern, std::vector<Element*>& out, int depth);
    std::vector<boost::shared_ptr<Element>>::iterator lowerBound(const String& childName);
    std::vector<boost::shared_ptr<Element>>::const_iterator lowerBound(const String& childName) const;
    void childInserted(Element& child);
    void setModifiedSelf();
    void insertParameter(ParameterInfoBase* info);
    void prepareParameterInfo(ParameterInfoBase* info, bool withEnvelope);
    bool hasEngineAncestor() const;

    // The queued values into the prototype and the shared state (values lock held).
    void takeQueuedIntoStates(bool withTexts);

    mutable CriticalSection valuesLock;
    // Created on the message thread; read by emissions on any thread, the audio thread included.
    std::atomic<ElementSignals*> signals{nullptr};
    Element* parent = nullptr;
    PooledString typeName;
    PooledString name;
    float sampleRate = 0.0f;
    std::vector<ParameterInfoBase*> parameters;
    std::unique_ptr<ElementExtension> extension;
    std::vector<ElementParamEnvelope*> envelopes;
    std::vector<ElementParamEnvelope*> modulatedEnvelopes;
    std::vector<boost::shared_ptr<Element>> children;
    ElementState* prototypeState = nullptr;
    ElementState* sharedState = nullptr;
    uint16_t blockSize = 0;
    int16_t changeCount = 0;
    uint16_t serial = 0;
    // Host automation marks an element modified on the audio thread while the message thread
    // clears the mark when it saves: each flag is set and cleared on its own, atomically.
    std::atomic<uint8_t> flags{FlagPerVoice | FlagSaved};
};

} // namespace zeq
