#pragma once

#include "products/Yelmor/YelmorRecord.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"

namespace zeq
{

// Yelmor's look-and-feel: the product one in the chorus accent of its record.
class YelmorLookAndFeel : public ProductLookAndFeel
{
public:
    static constexpr std::uint32_t accent = yelmorRecord.accent;
    static const ProductColourTable& colourTable();

    YelmorLookAndFeel();
};

// The one Yelmor look-and-feel of the process, made on first use and deleted when the UI
// library shuts down.
YelmorLookAndFeel& getYelmorLookAndFeel();

} // namespace zeq
