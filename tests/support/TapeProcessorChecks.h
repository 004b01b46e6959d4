#pragma once

// What the tape products' processor tests read alike: a parameter's value whatever its kind, its
// registered default, and the element as its XML saves it.
#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace zeq::taperig
{

// A float, int or bool parameter as a float (a bool is 0 or 1).
inline float currentValue(const Element& element, unsigned id)
{
    switch (ParameterRegistry::instance().getKind(id))
    {
    case FloatKind:
        return element.getFloatParameter(id);
    case IntKind:
        return static_cast<float>(element.getIntParameter(id));
    default:
        return element.getBoolParameter(id) ? 1.0f : 0.0f;
    }
}

inline float registeredDefault(unsigned id)
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    switch (registry.getKind(id))
    {
    case FloatKind:
        return registry.findFloat(id).defaultValue;
    case IntKind:
        return static_cast<float>(registry.findInt(id).defaultValue);
    default:
        return registry.findBool(id).defaultValue ? 1.0f : 0.0f;
    }
}

// The element written under a root of its own; node is its element of the given tag (null when
// the save wrote none).
struct SavedElement
{
    SavedElement(Element& element, const char* tag)
    {
        tinyxml2::XMLElement* root = document.NewElement("Root");
        document.InsertEndChild(root);
        XmlSaveContext save;
        element.writeXml(*root, save);
        node = root->FirstChildElement(tag);
    }

    std::vector<std::string> attributeNames() const
    {
        std::vector<std::string> names;
        for (const tinyxml2::XMLAttribute* a = node->FirstAttribute(); a != nullptr; a = a->Next())
            names.emplace_back(a->Name());
        return names;
    }

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* node = nullptr;
};

// The attributes a product saves: the element's own first, then its table's rows in order, then
// its version attribute.
template <typename Name>
std::vector<std::string> tableAttributes(std::vector<std::string> head, std::size_t rows, Name nameOf,
                                         const char* version)
{
    for (std::size_t i = 0; i < rows; ++i)
        head.emplace_back(nameOf(i));
    head.emplace_back(version);
    return head;
}

// Every row holds the same value in both elements; values derived from machine quantities come
// back up to single precision.
template <typename Id, typename Name>
void expectSameValues(const Element& source, const Element& loaded, std::size_t rows, Id idOf, Name nameOf)
{
    for (std::size_t i = 0; i < rows; ++i)
    {
        const float v = currentValue(source, idOf(i));
        EXPECT_NEAR(currentValue(loaded, idOf(i)), v, 1e-6f * (1.0f + std::fabs(v))) << nameOf(i);
    }
}

} // namespace zeq::taperig
