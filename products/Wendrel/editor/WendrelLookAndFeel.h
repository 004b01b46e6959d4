#pragma once

#include "products/Wendrel/WendrelRecord.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Wendrel's look-and-feel: the product one in the flanger accent of its record.
class WendrelLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = wendrelRecord.accent;
    static const ProductColourTable& colourTable();

    WendrelLookAndFeel();
};

// The one Wendrel look-and-feel of the process, made on first use and deleted when the UI
// library shuts down.
WendrelLookAndFeel& getWendrelLnF();

} // namespace zeq
