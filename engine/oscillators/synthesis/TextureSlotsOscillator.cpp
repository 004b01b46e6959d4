/*
 * Connects the pair of streamed slots to the oscillator interface: parameters, XML, readiness and
 * channel count. The path parameters only store a path, and the files are opened after the base
 * class has read the attributes. A derived class registers its parameters as the last step of its
 * constructor and releases the slots as the first step of its destructor, while voices can still
 * be stopped.
 */
#include "engine/oscillators/synthesis/TextureSlotsOscillator.h"

#include "engine/oscillators/OscillatorParameters.h"
#include "engine/synth/Keygroup.h"

#include <tinyxml2.h>

#include <ctime>

namespace zeq
{

namespace
{

// The void pointer must have been made from a TextureSlotsOscillator pointer, as
// registerWithSlotPaths does with this; one made from another base or derived type would not be
// valid to cast back here.
template <int slot> void getSlotPath(void* c, String& out, const ParameterOwner&)
{
    out = static_cast<TextureSlotsOscillator*>(c)->getSlots().getPath(slot);
}
// Stores the path without opening the file, so setting the parameter alone leaves the loaded
// sample as it was.
template <int slot> void setSlotPath(void* c, const String& v)
{
    static_cast<TextureSlotsOscillator*>(c)->getSlots().setPath(slot, Path(v.c_str()));
}

} // namespace

// The order is kept as a span, which is a view and not a copy, so the array behind it has to
// outlive the oscillator.
TextureSlotsOscillator::TextureSlotsOscillator(const String& typeName, OscillatorState* prototype,
                                               OscillatorState* shared, unsigned pathId0, unsigned pathId1,
                                               std::span<const unsigned> order)
    : Oscillator(typeName, String(""), prototype, shared), pathIds{pathId0, pathId1}, genericOrder(order)
{
    randomSeed = static_cast<std::uint32_t>(std::clock());
    publishedPosition[0].store(0.0, std::memory_order_relaxed);
    publishedPosition[1].store(0.0, std::memory_order_relaxed);
}

void TextureSlotsOscillator::registerWithSlotPaths(const char* typeName,
                                                   std::vector<ParameterInfo<float>*>& floats,
                                                   std::vector<ParameterInfo<bool>*>& bools,
                                                   std::vector<ParameterInfo<int>*>& ints,
                                                   const char* displayType)
{
    ParameterOwner& o = *this;
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(o, pathIds[0], ParameterGetter<String>(this, &getSlotPath<0>),
                                  ParameterSetter<String>(this, &setSlotPath<0>)),
        new ParameterInfo<String>(o, pathIds[1], ParameterGetter<String>(this, &getSlotPath<1>),
                                  ParameterSetter<String>(this, &setSlotPath<1>))};
    registerParameters(String(typeName), &floats, &bools, &ints, &strings);
    setDisplayType(String(displayType));
}

unsigned TextureSlotsOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, genericOrder);
}

// The destructor of the slots member also empties them but stops no voices, so this has to run
// earlier, while the keygroup can still be reached. The later pass then finds both slots empty.
void TextureSlotsOscillator::releaseSlots()
{
    ScopedCriticalSection voices(getVoiceLock());
    if (Keygroup* keygroup = getKeygroup())
        keygroup->stopVoices();
    slots.releaseAll();
}

void TextureSlotsOscillator::loadSample(const Path& path, int slot)
{
    // The mask only keeps the array read in bounds. Slot 2 would pick pathIds[0], but the slots
    // refuse it before the id is used.
    slots.loadSample(*this, path, slot, pathIds[slot & 1]);
}

void TextureSlotsOscillator::unloadSample(int slot)
{
    slots.unloadSample(*this, slot);
}

void TextureSlotsOscillator::attachSample(SampleRef* reference, int slot)
{
    slots.attachSample(*this, reference, slot);
}

void TextureSlotsOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Oscillator::writeXml(parent, context);
    // The base class has just appended this oscillator's element, so the last child is the node
    // that gets the path attributes.
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        slots.writeXml(*this, *node, context, pathIds);
}

bool TextureSlotsOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Must come first, because it stores the slot paths that the next call resolves and loads. The
    // result is the base class's alone; a sample that fails to load is reported but does not make
    // the read fail.
    const bool ok = Oscillator::readXml(node, context, version);
    slots.readXml(*this, context, pathIds);
    return ok;
}

bool TextureSlotsOscillator::isReady()
{
    return slots.isReady();
}

unsigned TextureSlotsOscillator::getNumChannels()
{
    return slots.getNumChannels();
}

} // namespace zeq
