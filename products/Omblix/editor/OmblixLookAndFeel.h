#pragma once

#include "products/Omblix/OmblixRecord.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Omblix's look-and-feel: the product one in the Omblix accent of its record.
class OmblixLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = omblixRecord.accent;
    static const ProductColourTable& colourTable();

    OmblixLookAndFeel();
};

// The one Omblix look-and-feel of the process, made on first use and deleted when the UI library
// shuts down.
OmblixLookAndFeel& getOmblixLnF();

} // namespace zeq
