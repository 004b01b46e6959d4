#pragma once

#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Savrin's: the product look with the green accent 0xff2d8246.
class SavrinLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = 0xff2d8246;
    static const ProductColourTable& colourTable();

    SavrinLookAndFeel();
};

// The one Savrin look-and-feel of the process, made on first use and deleted when the UI library
// shuts down.
SavrinLookAndFeel& getSavrinLnF();

} // namespace zeq
