/*
 * Keeps one shared look-and-feel in a holder that getYelmorLookAndFeel makes on demand and that
 * JUCE destroys through DeletedAtShutdown.
 */
#include "products/Yelmor/editor/YelmorLookAndFeel.h"

namespace zeq
{

namespace
{

// Holds the process's Yelmor look-and-feel until the UI library shuts down.
struct YelmorLnFHolder : public juce::DeletedAtShutdown
{
    YelmorLnFHolder();
    ~YelmorLnFHolder() override;

    YelmorLookAndFeel lookAndFeel;
};

YelmorLnFHolder* holder = nullptr;

YelmorLnFHolder::YelmorLnFHolder()
{
    holder = this;
}

YelmorLnFHolder::~YelmorLnFHolder()
{
    // Clearing the pointer lets a later getYelmorLookAndFeel make a new holder instead of reaching
    // into a destroyed one.
    if (holder == this)
        holder = nullptr;
}

} // namespace

const ProductLookAndFeel::ProductColourTable& YelmorLookAndFeel::colourTable()
{
    static const ProductColourTable table = productColourTable(juce::Colour(accent));
    return table;
}

YelmorLookAndFeel::YelmorLookAndFeel() : ProductLookAndFeel(colourTable()) {}

YelmorLookAndFeel& getYelmorLookAndFeel()
{
    // The result is not kept here because the constructor stores the object in holder itself.
    if (holder == nullptr)
        new YelmorLnFHolder();
    return holder->lookAndFeel;
}

} // namespace zeq
