/*
 * Runs a set of layers as one instrument: it binds the program's parameters, passes events,
 * preparation, bus and streaming down to the layers, and creates modulation sources when they are
 * asked for by name. Layers are held as plain pointers beside the child list, and addLayer and
 * removeLayer keep the two in step under the lock while telling listeners outside it. XML loading
 * goes through the same two methods. It also provides the walk that stops the voices under an
 * element, which parts and containers use before they let go of children.
 */
#include "engine/synth/Program.h"

#include "engine/containers/ContainerXml.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/EventProcessor.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Layer.h"
#include "engine/synth/SynthSources.h"
#include "engine/synth/voicesources/OrganPan.h"
#include "engine/synth/voicesources/RandomModulation.h"
#include "engine/synth/voicesources/UnisonModulation.h"
#include "engine/synth/voicesources/VoiceParameterEnvelope.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/startup/LoadSteps.h"

#include <tinyxml2.h>

#include <algorithm>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

struct ProgramTable
{
    unsigned polyphony = 0, loopProgram = 0, programPath = 0, streaming = 0, transposeOctaves = 0,
             transposeSemitones = 0;
};

// Starts as constant zeros before any dynamic initializer, so early registration is not undone.
// Read it through programTable(), which makes sure the ids are registered.
constinit ProgramTable programParameters;

// Changes the description in place, so it has to be called before the description is given to the
// registry. It sets the element-level and saved bits and clears the modulation and computed ones.
template <typename D> void elementLevel(D& d)
{
    d.flags = static_cast<uint8_t>((d.flags | ElementLevel | Saved) & ~(Modulable | Computed));
}

void registerProgramTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    ProgramTable& t = programParameters;
    ParameterDescription<int> polyphony(String("Polyphony"), Program::defaultPolyphony,
                                        ParameterRange<int>{1, 512}, NoUnit, 0, false, true);
    elementLevel(polyphony);
    t.polyphony = registry.registerInt(polyphony);
    ParameterDescription<bool> loop(String("LoopProgram"), false, false, true);
    elementLevel(loop);
    t.loopProgram = registry.registerBool(loop);
    ParameterDescription<String> path(String("ProgramPath"), String(""), false, true);
    elementLevel(path);
    t.programPath = registry.registerString(path);
    ParameterDescription<bool> streaming(String("Streaming"), false, false, true);
    elementLevel(streaming);
    t.streaming = registry.registerBool(streaming);
    ParameterDescription<int> octaves(String("TransposeOctaves"), 0, ParameterRange<int>{-4, 4}, NoUnit, 0,
                                      false, true);
    elementLevel(octaves);
    t.transposeOctaves = registry.registerInt(octaves);
    ParameterDescription<int> semitones(String("TransposeSemiTones"), 0, ParameterRange<int>{-12, 12},
                                        Semitones, 0, false, true);
    elementLevel(semitones);
    t.transposeSemitones = registry.registerInt(semitones);
}

const ProgramTable& programTable()
{
    registerParameterTables();
    return programParameters;
}

// Walks the child tree depth first and stops at each layer it meets, since a layer ends its own
// voices. An element without layers below it is left untouched.
void stopLayersBelow(Element& element)
{
    if (auto* layer = dynamic_cast<Layer*>(&element))
    {
        layer->stopAllVoices();
        return;
    }
    for (const auto& child : element.getChildren())
        stopLayersBelow(*child);
}

} // namespace

ZEQ_PARAMETER_TABLE(Program, &registerProgramTable);

// The entry point for other source files; the recursive helper stays local to this one. Call it
// while the children are still attached, as it finds the layers through them.
void stopVoicesBelow(Element& element)
{
    stopLayersBelow(element);
}

unsigned Program::polyphonyId()
{
    return programTable().polyphony;
}
unsigned Program::loopProgramId()
{
    return programTable().loopProgram;
}
unsigned Program::programPathId()
{
    return programTable().programPath;
}
unsigned Program::streamingId()
{
    return programTable().streaming;
}
unsigned Program::transposeOctavesId()
{
    return programTable().transposeOctaves;
}
unsigned Program::transposeSemitonesId()
{
    return programTable().transposeSemitones;
}

// Parameter callbacks with access to the fields. of() casts without a check, so the pointer must
// come from a Program*; bindProgramParameters passes this, which has that type even in a derived
// class.
struct ProgramAccess
{
    static Program& of(void* c) { return *static_cast<Program*>(c); }
    static int getPolyphony(void* c, const ParameterOwner&) { return of(c).polyphony; }
    // Keeps at least one voice: 0 or -3 is stored as 1, and 16 stays 16.
    static void setPolyphony(void* c, int v) { of(c).polyphony = std::max(1, v); }
    static bool getLoop(void* c, const ParameterOwner&) { return of(c).looping; }
    static void setLoop(void* c, bool v) { of(c).looping = v; }
    static void getPath(void* c, String& out, const ParameterOwner&) { out = of(c).programPath; }
    static void setPath(void* c, const String& v) { of(c).programPath = v; }
    static bool getStreaming(void* c, const ParameterOwner&) { return of(c).streaming; }
    // Uses the method instead of the field so that the layers follow the change.
    static void setStreaming(void* c, bool v) { of(c).setStreaming(v); }
    static int getOctaves(void* c, const ParameterOwner&) { return of(c).transposeOctaves; }
    static void setOctaves(void* c, int v) { of(c).transposeOctaves = v; }
    static int getSemitones(void* c, const ParameterOwner&) { return of(c).transposeSemitones; }
    static void setSemitones(void* c, int v) { of(c).transposeSemitones = v; }
    static float getMemory(void* c, const ParameterOwner&) { return of(c).getTotalMemoryUsageMb(); }
};

// ----- construction ------------------------------------------------------------------------------------

Program::Program() : Program(String("Program"), String("")) {}

Program::Program(const String& typeName, const String& name) : BasicSynthElement(typeName, name)
{
    // Done in the constructor that takes a type name, so derived program types get the same
    // parameters as the default one.
    bindProgramParameters();
    setPolyphonic(false);
}

void Program::bindProgramParameters()
{
    using A = ProgramAccess;
    const ProgramTable& t = programTable();
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.polyphony, ParameterGetter<int>(this, &A::getPolyphony),
                               ParameterSetter<int>(this, &A::setPolyphony)),
        new ParameterInfo<int>(*this, t.transposeOctaves, ParameterGetter<int>(this, &A::getOctaves),
                               ParameterSetter<int>(this, &A::setOctaves)),
        new ParameterInfo<int>(*this, t.transposeSemitones, ParameterGetter<int>(this, &A::getSemitones),
                               ParameterSetter<int>(this, &A::setSemitones))};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, t.loopProgram, ParameterGetter<bool>(this, &A::getLoop),
                                ParameterSetter<bool>(this, &A::setLoop)),
        new ParameterInfo<bool>(*this, t.streaming, ParameterGetter<bool>(this, &A::getStreaming),
                                ParameterSetter<bool>(this, &A::setStreaming))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.programPath, ParameterGetter<String>(this, &A::getPath),
                                  ParameterSetter<String>(this, &A::setPath))};
    // Memory use is calculated on each read and has an empty setter, so it has a getter but no
    // field behind it.
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, Element::memorySizeId(), ParameterGetter<float>(this, &A::getMemory),
                                 ParameterSetter<float>())};
    registerParameters(String("Program"), &floats, &bools, &ints, &strings);
}

Program::~Program()
{
    // Listeners hear of the end while the layers are still listed; the voices stop next, and only
    // then is the list emptied.
    emitDestroyed();
    stopVoicesBelow(*this);
    layers.clear();
}

// ----- layers ------------------------------------------------------------------------------------------

void Program::adoptLayer(Layer& layer)
{
    // Expects the caller to hold the lock and to have ruled out duplicates. Naming comes first so
    // that the number is chosen against the children already present.
    if (layer.getName().isEmpty())
        layer.setName(makeUniqueChildName(String("Layer "), 1));
    layers.push_back(&layer);
    addChildElement(&layer);
    // In a prepared program a late layer must be prepared at once, because the program's own
    // prepare() has already run.
    if (isPrepared())
        layer.prepareTree(getSampleRate(), getBlockSize());
    layer.setBus(0, getSignalBus());
    // The program's streaming setting replaces the layer's own.
    layer.setStreaming(streaming);
}

void Program::addLayer(Layer* layer)
{
    if (layer == nullptr || std::find(layers.begin(), layers.end(), layer) != layers.end())
        return;
    {
        ScopedCriticalSection guard(getLock());
        adoptLayer(*layer);
    }
    // Sent after the lock is released, so listeners do not run while it is held by this call. The
    // layer is already listed, prepared and connected by then.
    layerAdded.emit(this, layer);
    notifyMemorySizeChanged();
}

void Program::forgetTargets(const Element& layer)
{
    // Dimensions can refer to a layer as a target; without this they would keep a pointer to one
    // that is gone.
    for (EventProcessor* processor : getEventProcessors())
        if (auto* dimension = dynamic_cast<Dimension*>(processor))
            dimension->forgetTarget(layer);
}

bool Program::removeLayer(Layer* layer)
{
    auto it = std::find(layers.begin(), layers.end(), layer);
    if (layer == nullptr || it == layers.end())
        return false;
    // Listeners are called before anything changes, so they can still find the layer and its
    // index.
    layerRemoved.emit(this, layer);
    {
        ScopedCriticalSection guard(getLock());
        layer->stopAllVoices();
        forgetTargets(*layer);
        // Searched again rather than reusing the iterator from above, since the listeners ran in
        // between and a change to the list could have invalidated it.
        layers.erase(std::find(layers.begin(), layers.end(), layer));
        // Last of the steps, because the ones before it still use the layer.
        removeChild(layer);
    }
    notifyMemorySizeChanged();
    return true;
}

void Program::removeAllLayers()
{
    // Each layer passes through removeLayer, so listeners hear of it separately. Working from the
    // end leaves the indexes of the remaining layers unchanged.
    while (!layers.empty())
        removeLayer(layers.back());
}

int Program::indexOfLayer(const Element& layer) const noexcept
{
    // Compares addresses, not names, so an equal-looking copy is not found and gives -1.
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i] == &layer)
            return static_cast<int>(i);
    return -1;
}

// ----- values ------------------------------------------------------------------------------------------

void Program::setPath(const String& path)
{
    // Goes through the registered parameter, whose setter stores the field, instead of writing the
    // field here.
    setStringParameter(programPathId(), path);
}

void Program::setStreaming(bool on)
{
    streaming = on;
    for (Layer* layer : layers)
        layer->setStreaming(on);
}

// ----- preparation, sources, events --------------------------------------------------------------------

void Program::prepare()
{
    BasicSynthElement::prepare();
    for (Layer* layer : layers)
        layer->prepareTree(getSampleRate(), getBlockSize());
}

void Program::signalBusChanged()
{
    // Layers keep the bus they were given, so they would go on writing to the old one without
    // this.
    for (Layer* layer : layers)
        layer->setBus(0, getSignalBus());
}

ControlSignalSource* Program::findControlSignalSource(const String& name, bool lock)
{
    // Held sources come first; otherwise each lookup of "@Random" would create another generator
    // and users of the name would not share one.
    if (ControlSignalSource* held = findHeldSource(*this, name))
        return held;
    ControlSignalSource* voiceSource = nullptr;
    // The plain names pass true and the unipolar ones false to the same class.
    if (name == "@OrganPan")
        voiceSource = new OrganPan();
    else if (name == "@Unison")
        voiceSource = new UnisonModulation(true);
    else if (name == "@UnipolarUnison")
        voiceSource = new UnisonModulation(false);
    else if (name == "@Random")
        voiceSource = new RandomModulation(true);
    else if (name == "@UnipolarRandom")
        voiceSource = new RandomModulation(false);
    else if (name.startsWith(String("@VoiceParam"), true))
        voiceSource = VoiceParameterEnvelope::fromSourceName(name);
    // A null here means the name matched none of the cases or the voice parameter name gave no
    // source. The search then goes on to MIDI sources and the base lookup.
    if (voiceSource != nullptr)
        return adoptSourceOnDemand(*this, voiceSource, lock);
    if (ControlSignalSource* made = makeMidiSource(*this, name, lock))
        return made;
    return BasicSynthElement::findControlSignalSource(name, lock);
}

void Program::collectControlSignalSourceNames(std::vector<String>& out)
{
    appendMidiSourceNames(out);
}

void Program::handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames)
{
    BasicSynthElement::handleEvents(context, events, frames);
    // The program handles the block before its layers see it.
    passEventsToChildren(context, events, frames, layers);
}

void Program::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& baseState)
{
    renderSignal(context, frames, baseState, false,
                 [&](Bus&)
                 {
                     // Layers render in list order into the bus they were given earlier, so the
                     // callback's argument is not needed.
                     for (Layer* layer : layers)
                         layer->render(context, frames);
                 });
}

// ----- XML ---------------------------------------------------------------------------------------------

void Program::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // The element's own XML with its background image stored as a referenced file.
    const String& property = sharedTexts().backgroundImagePath;
    const bool hasImage = hasProperty(property);
    // A copy of the whole property, since the live one is replaced for the duration of the write.
    const ElementProperty kept = hasImage ? getProperty(property) : ElementProperty();
    if (hasImage)
    {
        ElementProperty stored = kept;
        stored.value = Element::storeReferencedPath(Path(kept.value), context);
        setProperty(property, stored);
    }
    BasicSynthElement::writeXml(parent, context);
    // Puts the original path back, so saving does not change the program in memory.
    if (hasImage)
        setProperty(property, kept);
}

bool Program::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = BasicSynthElement::readXml(node, context, version);
    // Runs whether or not the read succeeded; the result returned is still that of the read.
    resolveBackgroundImage(*this, context);
    return ok;
}

void Program::writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context)
{
    writeTaggedChildList(node, context, "Layers", layers);
}

bool Program::readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Existing layers go first, with their usual signals, so the loaded list replaces them. New
    // ones enter through addLayer and get a name, bus and streaming flag like layers added by
    // hand.
    removeAllLayers();
    return readTaggedChildList(node, context, version, "Layers",
                               readingOfKind<Layer>([this](Layer* child) { addLayer(child); }));
}

} // namespace zeq
