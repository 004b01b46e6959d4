#pragma once

namespace zeq
{

class Element;
class ElementState;
class RenderContext;
class ScratchArena;

// How the element base reaches the per-voice state table of the voice being rendered. The
// voice containers own that table and install these once; the element base only uses them
// while a voice context is set on the render context.
struct VoiceStateHooks
{
    // The state this element recorded for the current voice (its bucket is the element's
    // serial modulo 1024), or null; never creates one.
    ElementState* (*find)(RenderContext& context, Element& element) = nullptr;
    // Records a state the element made for the current voice.
    void (*record)(RenderContext& context, Element& element, ElementState* state) = nullptr;
    // The current voice's arena, in which per-voice states are placed.
    ScratchArena* (*arena)(RenderContext& context) = nullptr;
    // The element's state made ahead for the current voice's slot, restarted from its prototype
    // and recorded for the voice; null when there is none or it could not restart. madeAhead:
    // the slot has one for the element (then the voice's arena has no room for a fresh one).
    ElementState* (*adoptReady)(RenderContext& context, Element& element, bool& madeAhead) = nullptr;
};

void setVoiceStateHooks(const VoiceStateHooks* hooks) noexcept;
const VoiceStateHooks* getVoiceStateHooks() noexcept;

} // namespace zeq
