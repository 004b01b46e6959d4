/*
 * Small helpers that describe, bind and convert float parameters for the effects in this group.
 */
#include "engine/effects/eq/EqConventions.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

namespace zeq
{

ParameterDescription<float> makeLabelledFloat(const char* name, const char* label, float defaultValue,
                                              float minimum, float maximum, ParameterUnit unit,
                                              std::int32_t displayOption, boost::shared_ptr<ParameterMapper> mapper)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit,
                                  displayOption, std::move(mapper));
    // Without a label, displayName stays as the description's constructor left it.
    if (label != nullptr)
        d.displayName = String(label);
    return d;
}

ParameterInfo<float>* bindFloat(Element& element, unsigned id, ParameterGetter<float>::Fn<const ElementState&> get,
                                ParameterSetter<float>::Fn<ElementState&> set)
{
    // The binding is allocated here and returned as a raw pointer, for the caller to hand on;
    // DoubleDrive passes its bindings to registerParameters. Getter and setter are built on the
    // element's address, so they must not be used after the element is gone.
    return new ParameterInfo<float>(element, id, ParameterGetter<float>(&element, get),
                                    ParameterSetter<float>(&element, set));
}

bool applyLegacyFloat(Element& element, const tinyxml2::XMLElement& node, const char* attribute, unsigned id)
{
    const std::optional<float> value = parseXmlFloat(node.Attribute(attribute));
    if (!value)
        return false;
    element.setFloatParameter(id, *value);
    return true;
}

} // namespace zeq
