#pragma once

#include "products/Savrin/SavrinRecord.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Savrin's: the product look with the green accent of its record.
class SavrinLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = savrinRecord.accent;
    static const ProductColourTable& colourTable();

    SavrinLookAndFeel();
};

// The one Savrin look-and-feel of the process, made on first use and deleted when the UI library
// shuts down.
SavrinLookAndFeel& getSavrinLnF();

} // namespace zeq
