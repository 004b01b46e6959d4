#pragma once

#include "engine/elements/Element.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

namespace zeq
{

// One element standing for a set of real elements (the matches of a wildcard path, or a path
// resolved as a group). Writes go to every member that has the parameter; reads give the
// members' mean (float, int) or AND (bool) with a flag telling whether they disagree; the
// members' structural and parameter notifications are re-emitted as the proxy's own.
//
// Message thread only. Nobody owns a proxy: it deletes itself once its last member is
// destroyed, and its own destroyed signal then tells its observers to let go.
class ElementProxy : public Element
{
public:
    ElementProxy(const std::vector<Element*>& elements, const String& path, const String& name);
    ~ElementProxy() override;

    // Replaces the members; the caches are emptied, the object stays.
    void setChildren(const std::vector<Element*>& elements);
    void addMember(Element* element);
    void removeMember(Element* element);
    void clearMembers();

    const std::set<Element*>& getMembers() const noexcept { return members; }
    // The member with the lowest address, or null.
    Element* getFirstMember() const noexcept { return members.empty() ? nullptr : *members.begin(); }

    juce::Component* createComponent(const ElementComponentContext& context) override;
    String getPath() const override;
    String makeUniqueChildName(const String& prefix, int first) override;
    unsigned toParameterId(unsigned index) const override;
    void findElementsByPath(const String& path, std::vector<Element*>& out) override;

    void setStringParameter(unsigned index, const String& value) override;
    void setIntParameter(unsigned index, int value) override;
    void setBoolParameter(unsigned index, bool value) override;
    void setFloatParameter(unsigned index, float value) override;
    void changeStringParameter(unsigned index, const String& value, bool deferred) override;
    void changeIntParameter(unsigned index, int value, bool deferred) override;
    void changeBoolParameter(unsigned index, bool value, bool deferred) override;
    void changeFloatParameter(unsigned index, float value, bool deferred) override;

    float getFloatParameter(unsigned index, int* mixed = nullptr) const override;
    ParameterInfo<float>* getFloatParameterInfo(unsigned index) const override;
    bool getBoolParameter(unsigned index, int* mixed = nullptr) const override;
    ParameterInfo<bool>* getBoolParameterInfo(unsigned index) const override;
    int getIntParameter(unsigned index, int* mixed = nullptr) const override;
    ParameterInfo<int>* getIntParameterInfo(unsigned index) const override;
    String getStringParameter(unsigned index, int* mixed = nullptr) const override;
    ParameterInfo<String>* getStringParameterInfo(unsigned index) const override;

    String makeConnectionName(unsigned index) override;
    void addConnection(const ConnectionRequest& request, bool lock) override;
    void removeConnection(unsigned index, const String& connectionName, bool lock) override;
    void getConnections(unsigned index, std::vector<String>& out, int list) override;

    // Text conversions and mappers read the first member.
    const ParameterOwner* mirroredElement() const override;

private:
    template <typename T> struct CacheEntry
    {
        unsigned index;
        T value;
        int32_t mixed;
    };

    // Keeps the proxy alive while it calls into its members: a member destroyed from inside
    // such a call must not delete the proxy under the running loop.
    class Busy;

    void onMemberParameterChanged(const Element& member, unsigned id);
    void onMemberDestroyed(Element* member);
    void onMemberChildAdded(Element* parent, Element* child);
    void onMemberChildRemoved(Element* parent, Element* child);
    void onMemberChildGroupAdded(Element* element, const String& group);
    void onMemberChildGroupChanged(Element* element, const String& group);
    void connectRelays(Element& member);
    void disconnectRelays(Element& member);

    void refreshCaches() const;
    void clearCaches() const;
    // The members in set order, taken before a loop that calls into them.
    std::vector<Element*> snapshot() const { return std::vector<Element*>(members.begin(), members.end()); }
    bool isMember(Element* e) const { return members.count(e) != 0; }

    String path;
    std::set<Element*> members;
    mutable std::vector<CacheEntry<float>> floatCache;
    mutable std::vector<CacheEntry<int32_t>> intCache;
    mutable std::vector<CacheEntry<bool>> boolCache;
    mutable std::vector<CacheEntry<String>> stringCache;
    mutable std::atomic<bool> cachesStale{false};
    int busyDepth = 0;
    bool deletePending = false;
};

// The real element a view bound to: element itself, or the first member of a proxy (through
// proxies of proxies); null when there is none.
Element* firstRealElement(Element* element) noexcept;

// That element as a T, or null.
template <typename T> T* firstRealElementAs(Element* element) noexcept
{
    return dynamic_cast<T*>(firstRealElement(element));
}

} // namespace zeq
