#pragma once

#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Wendrel's look-and-feel: the product one in the flanger accent 0xff785991.
class WendrelLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = 0xff785991;
    static const ProductColourTable& colourTable();

    WendrelLookAndFeel();
};

// The one Wendrel look-and-feel of the process, made on first use and deleted when the UI
// library shuts down.
WendrelLookAndFeel& getWendrelLnF();

} // namespace zeq
