#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterInfo.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zeq
{

class Element;

// Settings of the analysis and recording elements: values that live on the element itself
// (not in its render states), are saved as attributes, are range-checked when typed and are
// never modulated. The element keeps each value in an atomic field, since editors, displays
// and the audio thread read it while another thread may write it.

// Registers a float setting; a null display name shows the name.
unsigned registerFloatSetting(const char* name, float defaultValue, ParameterRange<float> range,
                              ParameterUnit unit, std::int32_t displayOption, const char* displayName,
                              boost::shared_ptr<ParameterMapper> mapper = {});
// Registers an int setting; a converter, when given, gives the text of every value.
unsigned registerIntSetting(const char* name, int defaultValue, ParameterRange<int> range, ParameterUnit unit,
                            const char* displayName, ParameterDescription<int>::Formatter formatter = {});

// A parameter instance reading and writing the field.
ParameterInfo<float>* bindSetting(Element& element, unsigned id, std::atomic<float>& field);
ParameterInfo<int>* bindSetting(Element& element, unsigned id, std::atomic<int>& field);

// toParameterId of the elements that answer the first generic "Param%1" ids with their own
// parameters: generic id k (k < count) gives ids[order[k]] (ids[k] without an order), every
// other id is itself.
unsigned genericToOwnId(unsigned index, const unsigned* ids, std::size_t count,
                        const std::uint8_t* order = nullptr);

} // namespace zeq
