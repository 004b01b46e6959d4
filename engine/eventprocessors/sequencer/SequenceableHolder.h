#pragma once

#include "utils/signals/Signal.h"
#include "utils/text/String.h"

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

struct EngineEvent;

// What a sequenceable manager drives a set of sequencers through: their sequences by index,
// and the events (start, stop, select) it posts to them.
class SequenceableHolder
{
public:
    SequenceableHolder() = default;
    SequenceableHolder(const SequenceableHolder&) = delete;
    SequenceableHolder& operator=(const SequenceableHolder&) = delete;
    // Emits destroyed with this holder first.
    virtual ~SequenceableHolder();

    virtual unsigned getNumSequences() = 0;
    virtual String getPath() const = 0;
    virtual String getSequenceName(unsigned index) = 0;
    virtual void setSequenceName(unsigned index, const String& name) = 0;
    virtual double getSequenceLength(unsigned index) = 0;
    virtual bool isSequenceEmpty(unsigned index) = 0;
    virtual int getCurrentSequence() = 0;
    virtual void writeSequenceXml(unsigned index, tinyxml2::XMLElement& node) = 0;
    virtual void readSequenceXml(unsigned index, const tinyxml2::XMLElement& node) = 0;
    virtual void clearSequence(unsigned index) = 0;
    virtual void selectSequence(int index) = 0;
    // Audio thread: the event is handled in the next block, its time counted from that block's
    // start.
    virtual void queueEvent(const EngineEvent& event) = 0;

    // The text of getPath() after its last '/'.
    String getHolderName() const;

    SignalN<dummy_mutex, SequenceableHolder*> destroyed;
    SignalN<dummy_mutex, unsigned> sequenceChanged;
};

} // namespace zeq
