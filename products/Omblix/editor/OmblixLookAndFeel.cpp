/*
 * Builds the colour table once from the accent and keeps one look-and-feel in a holder that JUCE
 * deletes at shutdown.
 */
#include "products/Omblix/editor/OmblixLookAndFeel.h"

namespace zeq
{

namespace
{

// Holds the process's Omblix look-and-feel until the UI library shuts down.
struct LnF : public juce::DeletedAtShutdown
{
    LnF();
    ~LnF() override;

    OmblixLookAndFeel lookAndFeel;
};

LnF* holder = nullptr;

LnF::LnF()
{
    holder = this;
}

LnF::~LnF()
{
    // Clearing the pointer keeps getOmblixLnF from returning a deleted object.
    if (holder == this)
        holder = nullptr;
}

} // namespace

const ProductLookAndFeel::ProductColourTable& OmblixLookAndFeel::colourTable()
{
    static const ProductColourTable table = productColourTable(juce::Colour(accent));
    return table;
}

OmblixLookAndFeel::OmblixLookAndFeel() : ProductLookAndFeel(colourTable()) {}

OmblixLookAndFeel& getOmblixLnF()
{
    // The result needs no storing: the constructor sets holder, and DeletedAtShutdown takes care
    // of deletion.
    if (holder == nullptr)
        new LnF();
    return holder->lookAndFeel;
}

} // namespace zeq
