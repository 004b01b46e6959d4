#include "products/Wendrel/editor/WendrelLookAndFeel.h"

namespace zeq
{

namespace
{

// Holds the process's Wendrel look-and-feel until the UI library shuts down.
struct DefaultLnFHolder : public juce::DeletedAtShutdown
{
    DefaultLnFHolder();
    ~DefaultLnFHolder() override;

    WendrelLookAndFeel lookAndFeel;
};

DefaultLnFHolder* defaultHolder = nullptr;

DefaultLnFHolder::DefaultLnFHolder()
{
    defaultHolder = this;
}

DefaultLnFHolder::~DefaultLnFHolder()
{
    if (defaultHolder == this)
        defaultHolder = nullptr;
}

} // namespace

const ProductLookAndFeel::ProductColourTable& WendrelLookAndFeel::colourTable()
{
    static const ProductColourTable table = productColourTable(juce::Colour(accent));
    return table;
}

WendrelLookAndFeel::WendrelLookAndFeel() : ProductLookAndFeel(colourTable()) {}

WendrelLookAndFeel& getWendrelLnF()
{
    if (defaultHolder == nullptr)
        new DefaultLnFHolder();
    return defaultHolder->lookAndFeel;
}

} // namespace zeq
