#pragma once

#include "utils/text/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

namespace zeq
{

class Element;

// Creates a new element for the requested type key, or null for a key it does not serve.
using ElementCreator = Element* (*)(const String& key);

// The creator of a type row whose elements are made with an empty name, whatever the key.
template <typename T> Element* createElementOf(const String&)
{
    return new T(String(""));
}

// Element categories as the type lists group them.
enum ElementCategory : int32_t
{
    CategoryFX = 0,
    CategoryModulation = 1,
    CategoryEventProcessor = 2,
    CategoryOscillator = 3,
    CategoryLegacy = 4,
    CategoryMapper = 5,
    CategoryMultiFX = 6,
    CategoryOther = 7
};

String elementCategoryName(int category);
String elementSubCategoryName(int category, int subCategory);

// The record of one registered element type.
struct ElementTypeInfo
{
    ElementTypeInfo() = default;
    ElementTypeInfo(const String& typeKey, const String& display, ElementCreator create, int32_t cat,
                    int32_t subCat, bool isHidden, bool extra)
        : key(typeKey), displayName(display), creator(create), category(cat), subCategory(subCat),
          hidden(isHidden), extraFlag(extra)
    {
    }
    ElementTypeInfo(const String& typeKey, ElementCreator create, int32_t cat, int32_t subCat, bool isHidden,
                    bool extra)
        : ElementTypeInfo(typeKey, typeKey, create, cat, subCat, isHidden, extra)
    {
    }

    String key;
    String displayName;
    ElementCreator creator = nullptr;
    int32_t category = 0;
    int32_t subCategory = 0;
    bool hidden = false;
    bool extraFlag = false; // carried with the record; nothing interprets it
};

// The process-wide table through which elements are created from their type key (the tag of
// their XML). Filled before elements are created by key; afterwards only read, so lookups take
// no lock.
class ElementRegistry
{
public:
    static ElementRegistry& instance();

    void addType(const ElementTypeInfo& info);
    void addAlias(const String& alias, const String& key);
    String resolveAlias(const String& key) const;
    Element* create(const String& key) const;
    bool contains(const String& key) const;
    ElementTypeInfo getTypeInfo(const String& key) const;
    std::optional<ElementTypeInfo> findTypeInfo(const String& key) const;
    void updateType(const ElementTypeInfo& info);
    void getTypes(int category, std::vector<ElementTypeInfo>& list) const;
    void getTypes(int category, int subCategory, std::vector<ElementTypeInfo>& list) const;
    void writeDocumentation(std::ostream& out) const;
    std::size_t typeCount() const noexcept { return types.size(); }
    std::size_t aliasCount() const noexcept { return aliases.size(); }
    String writeElementDocumentation(const ElementTypeInfo& info) const;

    // Registration of a product's processor type, made once per process however many plug-in
    // objects are constructed, on whatever threads.
    void registerProductType(const ElementTypeInfo& info);

    // The further types that only an explicit registerEffects call registers (the elements shown
    // as "[Internal]" and their kin); the deliverables never make it, so in them these keys
    // create nothing. The modules that hold those classes list their rows, and the aliases that
    // go with them, when they start; registerEffects adds every row listed by then whose key is
    // not registered yet (a product type keeps its record), and every listed alias whose key is
    // then registered and that is no key itself. Like the other writers, before any concurrent
    // use.
    static void listEffectsType(const ElementTypeInfo& info);
    static void listEffectsAlias(const String& alias, const String& key);
    void registerEffects();

    ElementRegistry();
    ElementRegistry(const ElementRegistry&) = delete;
    ElementRegistry& operator=(const ElementRegistry&) = delete;

private:
    std::map<String, ElementTypeInfo> types;
    std::map<String, String> aliases;
    std::atomic<int> productSpin{0};
    bool productFirstTime = true;
};

} // namespace zeq
