#pragma once

#include <functional>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Element;
class ProcessingElement;
class XmlLoadContext;
class XmlSaveContext;

// How a container reads the child list of one of its XML children ("Inserts", "Chains",
// "Effects"): each child element is created by its tag through the element type registry and,
// when it is of a kind the container takes, reads itself and is handed over.
struct ChildListReading
{
    const char* emptyTag = nullptr; // a child with this tag stands for nothing and is skipped
    bool otherKindsFail = true;     // a created element of another kind fails the read (else it is dropped)
    std::function<bool(Element&)> accepts;
    std::function<void(Element*)> add; // takes ownership
};

// False when a child could not be created, was of another kind (when that fails) or failed to
// read; such children are destroyed and the others are kept. Unknown tags are skipped.
bool readChildList(tinyxml2::XMLElement& list, XmlLoadContext& context, int version, const ChildListReading& how);

// A reading that takes the children of kind Child, each handed to add as a Child*.
template <class Child, class Add> ChildListReading readingOfKind(Add add)
{
    ChildListReading how;
    how.accepts = [](Element& e)
    {
        return dynamic_cast<Child*>(&e) != nullptr;
    };
    how.add = [add](Element* e)
    {
        add(static_cast<Child*>(e));
    };
    return how;
}

// The list of one kind of children that a synth container keeps under a node tagged tag: read
// from that node (a file of version -1 holds them straight under the container's node, among other
// kinds, which are dropped); an empty list writes no node, and unsaved children are left out.
bool readTaggedChildList(tinyxml2::XMLElement& node, XmlLoadContext& context, int version, const char* tag,
                         ChildListReading how);
tinyxml2::XMLElement& appendChildListNode(tinyxml2::XMLElement& node, const char* tag);
template <class Child>
void writeTaggedChildList(tinyxml2::XMLElement& node, XmlSaveContext& context, const char* tag,
                          const std::vector<Child*>& children)
{
    if (children.empty())
        return;
    tinyxml2::XMLElement& list = appendChildListNode(node, tag);
    for (Child* child : children)
        if (child->isSaved())
            child->writeXml(list, context);
}

// An insert effect of a container: a processing element that is neither a control-signal
// source nor an event processor (those belong to their own lists of the processing element).
bool isInsertKind(Element& element);

// The rack's and the graph's own element XML: written with their "BackgroundImagePath" property
// in the form stored for this save (copied beside the document or made relative, as the context
// asks), the property itself left as it was; and read back into a path the property can use.
void writeWithStoredBackgroundImage(ProcessingElement& element, tinyxml2::XMLElement& parent,
                                    XmlSaveContext& context);
void resolveBackgroundImage(Element& element, const XmlLoadContext& context);

} // namespace zeq
