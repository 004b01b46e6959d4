/*
 * Maps control values through a curve table and scales the result to a minimum and a maximum,
 * optionally in steps or rounded to whole numbers. The settings and the table belong to the
 * element itself, and mapValue() only reads them. The table holds one more entry than there are
 * points; the editing methods and the XML reader fill it with a copy of the last point, and the
 * writer leaves it out. Loading and saving pass through the base element first, then handle the
 * curve as the node's text.
 */
#include "engine/processing/modulation/ControlSignalMapperImpl.h"

#include "engine/elements/ParameterTables.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

struct MapperTable
{
    unsigned min = 0, max = 0, integer = 0, discrete = 0, displayName = 0;
};

// Constant-initialised, so ids stored by an early registration are not reset by a later start-up
// initialiser.
constinit MapperTable mapperParameters;

void registerMapperTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    MapperTable& t = mapperParameters;
    // Element-level values: saved, never modulated.
    t.min = registry.registerFloat(
        ParameterDescription<float>(String("Min"), -1.0f, {1.0f, 0.0f}, NoUnit, 0, {}, false, true));
    t.max = registry.registerFloat(
        ParameterDescription<float>(String("Max"), 1.0f, {1.0f, 0.0f}, NoUnit, 0, {}, false, true));
    t.integer = registry.registerBool(ParameterDescription<bool>(String("Integer"), false, false, true));
    t.discrete = registry.registerBool(ParameterDescription<bool>(String("Discrete"), false, false, true));
    t.displayName =
        registry.registerString(ParameterDescription<String>(String("DisplayName"), String(""), false, true));
}

// Registration is requested first, so the id getters and the constructor do not see the initial
// zeros.
const MapperTable& mapperTable()
{
    registerParameterTables();
    return mapperParameters;
}

ControlSignalMapperImpl& self(void* context)
{
    return *static_cast<ControlSignalMapperImpl*>(context);
}

// The negated test sends NaN to 0 as well, which keeps the conversion to int in mapValue()
// defined.
float clampUnit(float x) noexcept
{
    if (!(x >= 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

} // namespace

ZEQ_PARAMETER_TABLE(ControlSignalMapper, &registerMapperTable);

// The four generic ids starting at first stand for minimum, maximum, integer and discrete, in that
// order, so first + 2 gives integerId(). Other ids, or a first of 0, are left to the base class.
unsigned ControlSignalMapperImpl::toParameterId(unsigned index) const
{
    const unsigned first = Element::genericParameterId(0);
    if (first != 0 && index >= first && index < first + 4)
    {
        const unsigned mapped[4] = {minId(), maxId(), integerId(), discreteId()};
        return mapped[index - first];
    }
    return Element::toParameterId(index);
}

unsigned ControlSignalMapperImpl::minId()
{
    return mapperTable().min;
}
unsigned ControlSignalMapperImpl::maxId()
{
    return mapperTable().max;
}
unsigned ControlSignalMapperImpl::integerId()
{
    return mapperTable().integer;
}
unsigned ControlSignalMapperImpl::discreteId()
{
    return mapperTable().discrete;
}
unsigned ControlSignalMapperImpl::displayNameId()
{
    return mapperTable().displayName;
}

ControlSignalMapperImpl::ControlSignalMapperImpl(const String& elementName)
    : ControlSignalMapper(String("ControlSignalMapper"), elementName), displayName(elementName),
      displayType(String("Mapper"))
{
    const MapperTable& t = mapperTable();
    // Plain base states are enough, because the parameter callbacks below read and write fields of
    // the element and not of a state.
    setStates(new ElementState(this), new ElementState(this));

    floatInfos.push_back(new ParameterInfo<float>(*this, t.min,
                                                  {this,
                                                   +[](void* c, const ParameterOwner&)
                                                   {
                                                       return self(c).minimum;
                                                   }},
                                                  {this, +[](void* c, float v)
                                                         {
                                                             self(c).minimum = v;
                                                         }}));
    floatInfos.push_back(new ParameterInfo<float>(*this, t.max,
                                                  {this,
                                                   +[](void* c, const ParameterOwner&)
                                                   {
                                                       return self(c).maximum;
                                                   }},
                                                  {this, +[](void* c, float v)
                                                         {
                                                             self(c).maximum = v;
                                                         }}));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.integer,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return self(c).integer;
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           self(c).integer = v;
                                                       }}));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.discrete,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return self(c).discrete;
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           self(c).discrete = v;
                                                       }}));
    stringInfos.push_back(new ParameterInfo<String>(*this, t.displayName,
                                                    {this,
                                                     +[](void* c, String& out, const ParameterOwner&)
                                                     {
                                                         out = self(c).displayName;
                                                     }},
                                                    {this, +[](void* c, const String& v)
                                                           {
                                                               self(c).displayName = v;
                                                           }}));
    // The display type has a getter but no setter, so it cannot be changed through this parameter.
    stringInfos.push_back(new ParameterInfo<String>(*this, Element::displayTypeId(),
                                                    {this,
                                                     +[](void* c, String& out, const ParameterOwner&)
                                                     {
                                                         out = self(c).displayType;
                                                     }},
                                                    {nullptr, nullptr}));
    // The lists are passed by address, so they are members that live as long as the element. There
    // are no int parameters, hence the null.
    registerParameters(String("ControlSignalMapper"), &floatInfos, &boolInfos, nullptr, &stringInfos);

    // The starting curve is a rising ramp of 129 entries, in which entry k holds k / 129, so entry
    // 64 is about 0.496.
    points.resize(129);
    for (int k = 0; k < 129; ++k)
        points[static_cast<std::size_t>(k)] = static_cast<float>(k) / 129.0f;
}

ControlSignalMapperImpl::~ControlSignalMapperImpl()
{
    // Connections drop their pointer to this mapper while it is still whole.
    emitDestroyed();
}

// Each output depends only on its own input and the settings, with nothing carried between calls.
// An input is read before its output is written, so both may be the same array.
void ControlSignalMapperImpl::mapValue(const float* input, float* output, int count, bool bipolar) const
{
    const int entries = static_cast<int>(points.size());
    if (entries == 0)
    {
        // An empty table gives zeros. The max keeps a negative count from forming a backwards
        // range; the loops further down simply do not run for one.
        std::fill(output, output + std::max(count, 0), 0.0f);
        return;
    }
    const float* table = points.data();
    for (int n = 0; n < count; ++n)
    {
        float x = input[n];
        // Bipolar input from -1 to 1 is moved to 0 to 1, so 0 reads the middle of the curve.
        if (bipolar)
            x = (x + 1.0f) * 0.5f;
        // Sources stay inside their range; anything outside is held at the table's ends.
        x = clampUnit(x);
        float y;
        if (discrete || entries < 2)
        {
            // Each point gets an equal share of the input range. With 4 points and 5 entries, 0.5
            // gives index 2, and 1 gives index 4, the extra entry. Without that entry, the top
            // input would need a case of its own.
            int i = static_cast<int>(x * static_cast<float>(entries - 1));
            i = std::clamp(i, 0, entries - 1);
            y = table[i];
        }
        else
        {
            // Here the range spans the gaps between points. With 4 points and 5 entries, 0.5 gives
            // p = 1.5, halfway between points 1 and 2. An input of 1 gives p = 3 and f = 0;
            // table[i + 1] is then the extra entry, which keeps the read inside the table.
            const float p = x * static_cast<float>(entries - 2);
            int i = static_cast<int>(p);
            i = std::clamp(i, 0, entries - 2);
            const float f = p - static_cast<float>(i);
            y = (1.0f - f) * table[i] + f * table[i + 1];
        }
        // Positive curve values scale by maximum and negative ones by minimum, with the sign
        // arranged so that -1 gives minimum itself. With a minimum of -2, y = -0.5 gives -(-0.5 *
        // -2) = -1.
        output[n] = y >= 0.0f ? y * maximum : -(y * minimum);
    }
    // Rounding comes after scaling, so the final values are whole numbers. Halves go upward: 2.5
    // becomes 3 and -2.5 becomes -2.
    if (integer)
        for (int n = 0; n < count; ++n)
            output[n] = std::floor(output[n] + 0.5f);
}

// Counts below 1 are ignored, so this method cannot leave the table without a point. Existing
// points keep their index and new ones repeat the last point.
void ControlSignalMapperImpl::setPointCount(int count)
{
    if (count < 1)
        return;
    // The last point is the second entry from the end, before the extra one. It is copied out
    // because resize() may move the storage.
    const float last =
        points.size() >= 2 ? points[points.size() - 2] : (points.empty() ? 0.0f : points.back());
    points.resize(static_cast<std::size_t>(count) + 1, last);
    // Needed above all when shrinking: cutting a, b, c, c to two points leaves a, b, c, and this
    // line turns the extra entry into b.
    points[static_cast<std::size_t>(count)] = points[static_cast<std::size_t>(count) - 1];
}

// An index outside the points gives 0, and the extra entry cannot be reached from here.
float ControlSignalMapperImpl::getPoint(int index) const
{
    if (index < 0 || index >= getPointCount())
        return 0.0f;
    return points[static_cast<std::size_t>(index)];
}

void ControlSignalMapperImpl::setPoint(int index, float value)
{
    const int count = getPointCount();
    if (index < 0 || index >= count)
        return;
    points[static_cast<std::size_t>(index)] = value;
    // The extra entry follows the last point; otherwise the top of a discrete curve would keep the
    // old value. This write relies on the table being one entry longer than getPointCount().
    if (index == count - 1)
        points[static_cast<std::size_t>(count)] = value;
}

bool ControlSignalMapperImpl::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = Element::readAttributes(node, version);
    const MapperTable& t = mapperTable();
    // A mapper without a display name takes the element's name, which is read after the base has
    // loaded its attributes.
    if (displayName.isEmpty())
        if (ParameterInfo<String>* info = getStringParameterInfo(t.displayName))
            info->setStringNow(*this, getName());

    // This version stores the lower limit with its sign flipped, so a NegRatio of 1 becomes a
    // minimum of -1, and a missing ratio counts as 0. Integer and Discreet are on unless the text
    // is exactly "false", so a missing attribute also means on.
    if (version == -1)
    {
        const float negRatio = parseXmlFloat(node.Attribute("NegRatio")).value_or(0.0f);
        const float posRatio = parseXmlFloat(node.Attribute("PosRatio")).value_or(0.0f);
        minimum = -negRatio;
        maximum = posRatio;
        const char* integerText = node.Attribute("Integer");
        integer = integerText == nullptr || String(integerText) != String("false");
        const char* discreteText = node.Attribute("Discreet");
        discrete = discreteText == nullptr || String(discreteText) != String("false");
    }
    else if (auto spelled = parseXmlInt(node.Attribute("Discreet")))
    {
        if (ParameterInfo<bool>* info = getBoolParameterInfo(t.discrete))
            info->setBoolNow(*this, *spelled > 0);
    }

    const char* text = node.GetText();
    if (text != nullptr)
    {
        std::vector<String> pieces;
        String(text).trimmed().split(' ', pieces);
        std::vector<float> read;
        read.reserve(pieces.size() + 1);
        // Pieces that do not parse are skipped, which also covers empty ones left by repeated
        // spaces.
        for (const String& piece : pieces)
        {
            bool parsed = false;
            const float v = piece.toFloatC(&parsed);
            if (parsed)
                read.push_back(v);
        }
        // The table is replaced only if at least one number was read; otherwise the old curve
        // stays. The last value is repeated to form the extra entry, so "0 0.5 1" becomes 0, 0.5,
        // 1, 1.
        if (!read.empty())
        {
            read.push_back(read.back());
            points.swap(read);
        }
        // Sent after the swap, so listeners that look at the points find the new curve.
        curveChanged.emit(this);
    }
    return ok;
}

void ControlSignalMapperImpl::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Element::writeXml(parent, context);
    // The last child of that name is taken as the node the base has just written, so mappers saved
    // earlier under the same parent are not overwritten.
    tinyxml2::XMLElement* node = parent.LastChildElement("ControlSignalMapper");
    if (node == nullptr || points.size() <= 1)
        return;
    String text;
    // Stops before the extra entry, which readAttributes() adds again. Writing it too would make
    // the curve one point longer with each save and load.
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        text += String::numberFloatC(points[i], 8, 'g') + String(" ");
    node->SetText(text.trimmed().c_str());
}

} // namespace zeq
