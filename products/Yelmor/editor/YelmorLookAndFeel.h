#pragma once

#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Yelmor's look-and-feel: the product one in the chorus accent 0xffb86546.
class YelmorLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = 0xffb86546;
    static const ProductColourTable& colourTable();

    YelmorLookAndFeel();
};

// The one Yelmor look-and-feel of the process, made on first use and deleted when the UI
// library shuts down.
YelmorLookAndFeel& getYelmorLookAndFeel();

} // namespace zeq
