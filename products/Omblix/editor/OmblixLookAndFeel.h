#pragma once

#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Omblix's look-and-feel: the product one in the Omblix accent, 0xff5560a6.
class OmblixLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = 0xff5560a6;
    static const ProductColourTable& colourTable();

    OmblixLookAndFeel();
};

// The one Omblix look-and-feel of the process, made on first use and deleted when the UI library
// shuts down.
OmblixLookAndFeel& getOmblixLnF();

} // namespace zeq
