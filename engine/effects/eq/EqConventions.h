#pragma once

#include "engine/parameters/ParameterInfo.h"

#include <cstdint>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Element;

// What the equaliser, tone and legacy filter effects share beyond every effect.

// A float description with its display label (the name when null) and an optional mapper
// (linear over the range when empty).
ParameterDescription<float> makeLabelledFloat(const char* name, const char* label, float defaultValue,
                                              float minimum, float maximum, ParameterUnit unit,
                                              std::int32_t displayOption = 0,
                                              boost::shared_ptr<ParameterMapper> mapper = {});

// A float binding through the state-form getter and setter given.
ParameterInfo<float>* bindFloat(Element& element, unsigned id, ParameterGetter<float>::Fn<const ElementState&> get,
                                ParameterSetter<float>::Fn<ElementState&> set);

// Legacy attribute conversion: when the node holds the attribute as a float, it is set at once
// through the element's float setter on the parameter id. True when it was set.
bool applyLegacyFloat(Element& element, const tinyxml2::XMLElement& node, const char* attribute, unsigned id);

} // namespace zeq
