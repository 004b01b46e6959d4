/*
 * Turns one stored value between 0 and 1 into a control signal. The Value parameter writes a
 * state's target; rendering moves current toward it and writes one point per 32 frames plus an end
 * point. Style and polarity are applied only when the value is read or rendered, so target keeps
 * what was set. The glide factors come from prepare(), which needs a sample rate. Parameter ids
 * come from a table that is registered before it is read.
 */
#include "engine/processing/modulation/ConstantModulation.h"

#include "engine/elements/ParameterTables.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

struct ConstantTable
{
    unsigned bipolar = 0, style = 0, value = 0;
};

// Constant-initialised, so no start-up initialiser can run late and wipe ids that registration has
// already stored.
constinit ConstantTable constantParameters;

// Gives null for a null owner and for an owner of another kind; the formatter and the parser below
// branch on that.
const ConstantModulation* macroOf(const ParameterOwner* owner)
{
    return dynamic_cast<const ConstantModulation*>(owner);
}

void registerConstantTable()
{
    ConstantTable& t = constantParameters;
    t.bipolar = registerSourceSwitch("Bipolar", false);
    t.style = registerSourceList("Style", nullptr, ConstantModulation::Continuous, ConstantModulation::OnOff,
                                 [](const ParameterOwner*, int value)
                                 { return ConstantModulation::styleText(value); });
    ParameterDescription<float> value = sourceFloat("Value", nullptr, 0.0f, {0.0f, 1.0f}, NormalizedPercent);
    // The text depends on the macro's polarity. Without a macro, the value is shown as a plain
    // percentage, 0.25 as 25.
    value.formatter = [](const ParameterOwner* owner, float v)
    {
        if (const ConstantModulation* macro = macroOf(owner))
            return macro->valueText(v);
        return String("%1%").argFloat(v * 100.0f, 2, 'f');
    };
    // Without a macro the polarity is unknown, so the text is refused and v stays as it was.
    value.parser = [](const ParameterOwner* owner, const String& text, float& v)
    {
        if (const ConstantModulation* macro = macroOf(owner))
            return macro->valueFromText(text, v);
        return false;
    };
    t.value = ParameterRegistry::instance().registerFloat(value);
}

// Asks for registration before handing out the table, so that a first caller does not read the
// zero ids it starts with.
const ConstantTable& constantTable()
{
    registerParameterTables();
    return constantParameters;
}

// The cast is unchecked. It holds because the constructor installs ConstantModulationState objects
// and clone() makes the same type.
ConstantModulationState& st(ElementState& s)
{
    return static_cast<ConstantModulationState&>(s);
}

const ConstantModulationState& st(const ElementState& s)
{
    return static_cast<const ConstantModulationState&>(s);
}

// The pointer must have been stored as a ConstantModulation*, as the constructor does with this,
// because a cast from void* adjusts nothing.
ConstantModulation& self(void* c)
{
    return *static_cast<ConstantModulation*>(c);
}

// Exactly 0.5 counts as off, and so does NaN.
float threshold(float v) noexcept
{
    return v > 0.5f ? 1.0f : 0.0f;
}

} // namespace

ZEQ_PARAMETER_TABLE(ConstantModulation, &registerConstantTable);

unsigned ConstantModulation::bipolarId()
{
    return constantTable().bipolar;
}
unsigned ConstantModulation::styleId()
{
    return constantTable().style;
}
unsigned ConstantModulation::valueId()
{
    return constantTable().value;
}

String ConstantModulation::styleText(int value)
{
    if (value == Continuous)
        return String("Continuous");
    if (value == OnOff)
        return String("On / Off");
    return String::number(value);
}

ElementState* ConstantModulationState::clone(ScratchArena& arena) const
{
    return new (arena) ConstantModulationState(*this);
}

// ----- construction ------------------------------------------------------------------------------------

ConstantModulation::ConstantModulation(const String& elementName)
    : ControlSignalSource(String("ConstantModulation"), elementName, Unipolar)
{
    setSourceStates(new ConstantModulationState(this), new ConstantModulationState(this));
    setDisplayType(String("Macro"));
    const ConstantTable& t = constantTable();
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.bipolar,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return self(c).isBipolar();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           self(c).setBipolar(v);
                                                       }}));
    intInfos.push_back(new ParameterInfo<int>(*this, t.style,
                                              {this,
                                               +[](void* c, const ParameterOwner&)
                                               {
                                                   return static_cast<int>(self(c).getStyle());
                                               }},
                                              {this, +[](void* c, int v)
                                                     {
                                                         self(c).setStyle(v);
                                                     }}));
    // Bipolar and Style live on the element, but Value is read from and written to whichever state
    // the caller passes in.
    floatInfos.push_back(new ParameterInfo<float>(*this, t.value,
                                                  {this,
                                                   +[](void* c, const ElementState& s)
                                                   {
                                                       // In On / Off a stored 0.7 reads back as 1, while
                                                       // target stays 0.7 and shows again once the style is
                                                       // Continuous.
                                                       return self(c).effectiveTarget(st(s).target);
                                                   }},
                                                  {this, +[](void*, ElementState& s, float v)
                                                         {
                                                             st(s).target = v;
                                                         }}));
    registerParameters(String("ConstantModulation"), &floatInfos, &boolInfos, &intInfos, nullptr);
    setPolyphonic(false);
}

ConstantModulation::~ConstantModulation() = default;

void ConstantModulation::setStyle(std::int32_t value)
{
    // Out-of-range styles go to the nearest valid one: 5 becomes OnOff, -1 becomes Continuous.
    // Relaxed order is enough because no other data is published along with the style.
    style.store(std::clamp<std::int32_t>(value, Continuous, OnOff), std::memory_order_relaxed);
}

void ConstantModulation::setBipolar(bool on)
{
    setPolarity(on ? Bipolar : Unipolar);
    // The value reads differently now.
    emitParameterChanged(valueId());
}

String ConstantModulation::valueText(float value) const
{
    // A stored 0.75 shows as 75 when unipolar and as 0.75 * 200 - 100 = 50 when bipolar.
    const float shown = isBipolar() ? value * 200.0f - 100.0f : value * 100.0f;
    return String("%1%").argFloat(shown, 2, 'f');
}

// The inverse of valueText(): bipolar "50%" gives 0.5, then (0.5 + 1) * 0.5 = 0.75. The percent
// sign is optional and text after it is ignored. value is written only on success.
bool ConstantModulation::valueFromText(const String& text, float& value) const
{
    String number = text.trimmed();
    if (const std::optional<unsigned> percent = number.indexOfChar('%'))
        number = number.left(*percent);
    bool ok = false;
    float v = number.trimmed().toFloat(&ok);
    if (!ok)
        return false;
    v *= 0.01f;
    if (isBipolar())
        v = (v + 1.0f) * 0.5f;
    value = v;
    return true;
}

unsigned ConstantModulation::toParameterId(unsigned index) const
{
    const unsigned first = Element::genericParameterId(0);
    // The order of the tests matters: index - first is unsigned and would wrap for an index below
    // first. Ids outside the four generic ones pass through unchanged.
    if (first == 0 || index < first || index - first >= 4)
        return index;
    const ConstantTable& t = constantTable();
    const unsigned ids[] = {displayNameId(), t.bipolar, t.value, t.style};
    return ids[index - first];
}

// ----- XML and voices ------------------------------------------------------------------------------------

void ConstantModulation::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    if (keep || hasConnections())
        ControlSignalSource::writeXml(parent, context);
}

bool ConstantModulation::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base goes first, so that the target copied below is the one in place after loading.
    const bool ok = ControlSignalSource::readAttributes(node, version);
    // A loaded macro starts at its value, without a glide from where it was.
    const float target = st(*getPrototypeState()).target;
    ConstantModulationState& shared = st(*getSharedState());
    shared.current = target;
    shared.target = target;
    return ok;
}

void ConstantModulation::prepare()
{
    ControlSignalSource::prepare();
    const float rate = getSampleRate();
    // Written as a negation so that NaN is refused too. The factors then keep their earlier
    // values; while they are still 0, renderControl() takes a new target at once instead of
    // gliding.
    if (!(rate > 0.0f))
        return;
    // 10 ms is rate / 100 frames, after which 0.33 of the distance is left. At 48000 that is 480
    // frames, giving about 0.0023 per frame and 0.071 per 32 frames. Both factors must describe
    // the same curve, since advance() uses either.
    glidePerFrame = 1.0f - std::pow(0.33f, 100.0f / rate);
    glidePer32 = 1.0f - std::pow(0.33f, 3200.0f / rate);
}

void ConstantModulation::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    ConstantModulationState& s = st(stateIn(context));
    s.current = s.target;
    // The flag makes the next render copy target again, so a value set between the start and that
    // render is also taken without a glide.
    s.jump = 1;
}

// ----- render --------------------------------------------------------------------------------------------

float ConstantModulation::effectiveTarget(float target) const noexcept
{
    return getStyle() == OnOff ? threshold(target) : target;
}

// One step of 32 frames lands where 32 single steps would, apart from rounding, so full blocks
// skip the loop. Zero frames return current unchanged.
float ConstantModulation::advance(float current, float target, int frames) const noexcept
{
    if (frames == 32)
        return current + (target - current) * glidePer32;
    for (int i = 0; i < frames; ++i)
        current += (target - current) * glidePerFrame;
    return current;
}

void ConstantModulation::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames,
                                       bool wholeSpan)
{
    auto& s = static_cast<ConstantModulationState&>(base);
    const bool bipolarOut = isBipolar();
    const bool jumped = s.jump != 0;
    if (jumped)
    {
        s.current = s.target;
        s.jump = 0;
    }
    // A settled value over a whole span needs a single value, not a row of points. The previous
    // flag moves to wasConstant before it is overwritten.
    if ((jumped || s.target == s.current) && wholeSpan)
    {
        s.wasConstant = s.constant;
        s.constant = 1;
        const float v = effectiveTarget(s.current);
        setFirstValue(s, bipolarOut ? 2.0f * v - 1.0f : v);
        return;
    }
    s.wasConstant = s.constant;
    s.constant = 0;
    float* out = valueAt(s, context);
    // Worked out once, so a style change during the render cannot split the span between two
    // targets.
    const float t = effectiveTarget(s.target);
    int k = 0;
    // A glide that closes a share of the distance each step need not land exactly. Once the next
    // 32-frame step would be below 1e-7, current is set to t, which in Continuous lets the next
    // whole-span render take the constant path.
    if (std::fabs(t - s.current) * glidePer32 >= 1e-7f)
        for (int n = 0; n < frames; n += 32)
        {
            out[k++] = s.current;
            s.current = advance(s.current, t, std::min(32, frames - n));
        }
    else
    {
        s.current = t;
        for (int n = 0; n < frames; n += 32)
            out[k++] = t;
    }
    // The end point lies on the 32-frame grid, beyond the span if need be. With 48 frames, points
    // stand at 0 and 32, current stops at 48, and the last point is 16 frames further, at 64. That
    // look-ahead is not stored in current, so the next render continues from 48.
    out[k] = advance(s.current, t, (32 - frames % 32) % 32);
    if (bipolarOut)
        for (int i = 0; i <= k; ++i)
            out[i] = 2.0f * out[i] - 1.0f;
}

} // namespace zeq
