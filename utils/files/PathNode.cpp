/*
 * Descends through PATH_NODE elements one level per path component, matching each against the
 * children's Name.
 */
#include "utils/files/PathNode.h"

#include <vector>

namespace zeq
{

const juce::XmlElement* findPathNode(const juce::XmlElement* root, const String& path)
{
    if (root == nullptr)
        return nullptr;
    std::vector<String> components;
    path.split('/', components);
    const juce::XmlElement* node = root;
    for (const String& component : components)
    {
        const juce::XmlElement* match = nullptr;
        for (auto* c : node->getChildWithTagNameIterator("PATH_NODE"))
        {
            // The first child of that name wins; a later namesake is not tried, even if only it
            // holds the next component.
            if (String(c->getStringAttribute("Name").toRawUTF8()) == component)
            {
                match = c;
                break;
            }
        }
        if (match == nullptr)
            return node;
        node = match;
    }
    return node;
}

} // namespace zeq
