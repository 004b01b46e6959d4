/*
 * Reads lists of child elements from XML and carries a background image path between its stored
 * and its usable form. The tagged reader finds the right node for the file version and hands it to
 * the general reader, which creates, filters, loads and then passes on each child. The image
 * helpers work through the element's own property, so callers need no separate storage for the
 * path.
 */
#include "engine/containers/ContainerXml.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/EventProcessor.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/startup/LoadSteps.h"

#include <tinyxml2.h>

#include <exception>
#include <memory>

namespace zeq
{

bool readTaggedChildList(tinyxml2::XMLElement& node, XmlLoadContext& context, int version, const char* tag,
                         ChildListReading how)
{
    if (version == -1)
    {
        // A file of this version mixes several kinds under one node, so meeting another kind is
        // normal here. The reading was passed by value, so the caller's setting stays as it was.
        how.otherKindsFail = false;
        return readChildList(node, context, -1, how);
    }
    if (tinyxml2::XMLElement* list = node.FirstChildElement(tag))
        return readChildList(*list, context, version, how);
    return true;
}

tinyxml2::XMLElement& appendChildListNode(tinyxml2::XMLElement& node, const char* tag)
{
    tinyxml2::XMLElement* list = node.GetDocument()->NewElement(tag);
    node.InsertEndChild(list);
    return *list;
}

bool readChildList(tinyxml2::XMLElement& list, XmlLoadContext& context, int version, const ChildListReading& how)
{
    bool ok = true;
    for (tinyxml2::XMLElement* child = list.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        const String tag(child->Name());
        if (how.emptyTag != nullptr && tag == how.emptyTag)
            continue;
        // Until release() hands it over, the child belongs to this pointer, so every continue
        // below destroys it.
        std::unique_ptr<Element> created;
        try
        {
            created.reset(ElementRegistry::instance().create(tag));
        }
        catch (const std::exception&)
        {
            ok = false;
            continue;
        }
        // A null result is skipped without failing the read, whereas an exception from create
        // marks it as failed.
        if (!created)
            continue;
        if (how.accepts && !how.accepts(*created))
        {
            if (how.otherKindsFail)
                ok = false;
            continue;
        }
        if (!created->readXml(*child, context, version))
        {
            ok = false;
            continue;
        }
        how.add(created.release());
    }
    return ok;
}

bool isInsertKind(Element& element)
{
    return dynamic_cast<ProcessingElement*>(&element) != nullptr &&
           dynamic_cast<ControlSignalSource*>(&element) == nullptr &&
           dynamic_cast<EventProcessor*>(&element) == nullptr;
}

void writeWithStoredBackgroundImage(ProcessingElement& element, tinyxml2::XMLElement& parent,
                                    XmlSaveContext& context)
{
    const String& name = sharedTexts().backgroundImagePath;
    if (!element.hasProperty(name))
    {
        // The qualified call bypasses the override: EffectGraph::writeXml calls this function, so
        // a virtual call would recurse without end.
        element.ProcessingElement::writeXml(parent, context);
        return;
    }
    const ElementProperty original = element.getProperty(name);
    ElementProperty stored = original;
    stored.value = Element::storeReferencedPath(Path(original.value), context);
    element.setProperty(name, stored);
    element.ProcessingElement::writeXml(parent, context);
    // The element holds the stored form only while it is being written, so the original goes back
    // afterwards.
    element.setProperty(name, original);
}

void resolveBackgroundImage(Element& element, const XmlLoadContext& context)
{
    const String& name = sharedTexts().backgroundImagePath;
    if (!element.hasProperty(name))
        return;
    ElementProperty property = element.getProperty(name);
    property.value = Element::resolveReferencedPath(Path(property.value), context);
    element.setProperty(name, property);
}

} // namespace zeq
