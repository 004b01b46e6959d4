/*
 * Keeps one shared look-and-feel, created on first request. The holder registers itself in a
 * file-wide pointer, and JUCE deletes it at shutdown.
 */
#include "products/Savrin/editor/SavrinLookAndFeel.h"

namespace zeq
{

namespace
{

// Holds the process's Savrin look-and-feel until the UI library shuts down.
struct SavrinLnFHolder : public juce::DeletedAtShutdown
{
    SavrinLnFHolder();
    ~SavrinLnFHolder() override;

    SavrinLookAndFeel lookAndFeel;
};

SavrinLnFHolder* holder = nullptr;

SavrinLnFHolder::SavrinLnFHolder()
{
    holder = this;
}

SavrinLnFHolder::~SavrinLnFHolder()
{
    // JUCE would otherwise keep a default that points into the object being destroyed.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    if (holder == this)
        holder = nullptr;
}

} // namespace

const ProductLookAndFeel::ProductColourTable& SavrinLookAndFeel::colourTable()
{
    static const ProductColourTable table = productColourTable(juce::Colour(accent));
    return table;
}

SavrinLookAndFeel::SavrinLookAndFeel() : ProductLookAndFeel(colourTable()) {}

SavrinLookAndFeel& getSavrinLnF()
{
    // The result looks dropped, but the constructor stores itself in holder, which the return
    // below reads.
    if (holder == nullptr)
        new SavrinLnFHolder();
    return holder->lookAndFeel;
}

} // namespace zeq
