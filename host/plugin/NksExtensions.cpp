/*
 * Answers the host's requests for the NKS extension objects, keeps a counted reference to the
 * host's own NKS interface, and matches colours to a fixed palette. Ownership follows COM rules: a
 * created object starts with one reference that passes to the caller, and the held host interface
 * is released exactly once, on replacement or reset.
 */
#include "host/plugin/NksExtensions.h"

#include <array>
#include <new>

namespace nks
{
// The header only declares these ids; their definitions belong in a single source file.
DEF_CLASS_IID(INKS1Plugin)
DEF_CLASS_IID(INKSMetadataPlugin)
DEF_CLASS_IID(INKSHost)
} // namespace nks

namespace zeq
{

using Steinberg::FUnknownPrivate::iidEqual;

Steinberg::int32 PLUGIN_API MyNKS1Plugin::answersKey(Steinberg::uint32 key)
{
    // Both halves of the key must match: 0x4E49000C splits into 0x4E49 and 12 and gives 1, while
    // 0x4E49000B gives 0.
    const auto high = key >> 16;
    const auto low = key & 0xFFFFu;
    const bool family = high == 0x4E49 || high == 0x4E69 || high == 0x6E69;
    const bool item = low == 12 || low == 13 || low == 32;
    return family && item ? 1 : 0;
}

Steinberg::tresult queryNksExtension(const Steinberg::TUID iid, void** obj)
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;
    if (iidEqual(iid, nks::INKSMetadataPlugin_iid))
    {
        *obj = static_cast<nks::INKSMetadataPlugin*>(new (std::nothrow) MyNKSMetadataPlugin());
        return Steinberg::kResultOk;
    }
    if (iidEqual(iid, nks::INKS1Plugin_iid))
    {
        *obj = static_cast<nks::INKS1Plugin*>(new (std::nothrow) MyNKS1Plugin());
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

void NksHostInterface::setHostApplication(Steinberg::FUnknown* host)
{
    if (host == nullptr)
        return;
    void* firstRaw = nullptr;
    if (host->queryInterface(nks::INKSHost_iid, &firstRaw) != Steinberg::kResultOk)
        return;
    auto* first = static_cast<nks::INKSHost*>(firstRaw);
    void* secondRaw = nullptr;
    // The interface is asked for itself again, and it is this second reference that is kept. The
    // first is released only afterwards, so the object stays alive during the query.
    const bool again = first != nullptr &&
                       first->queryInterface(nks::INKSHost_iid, &secondRaw) == Steinberg::kResultOk &&
                       secondRaw != nullptr;
    if (first != nullptr)
        first->release();
    if (!again)
    {
        reset();
        return;
    }
    auto* second = static_cast<nks::INKSHost*>(secondRaw);
    if (second == held)
    {
        second->release(); // already holding one reference to it
        return;
    }
    reset();
    held = second;
}

bool NksHostInterface::query(Steinberg::uint32 code, Steinberg::int64 a, Steinberg::int64 b) const
{
    if (held == nullptr)
        return false;
    // The interface takes b before a, hence the swapped arguments. The code is merged into the low
    // half of the key: 0x0C becomes 0x4B49000C.
    return held->query(0x4B490000u | code, b, a, 0) != 0;
}

void NksHostInterface::reset()
{
    if (held != nullptr)
        held->release();
    // Clearing the pointer keeps a later reset, or the destructor, from releasing twice.
    held = nullptr;
}

uint8_t nearestNksColourIndex(uint32_t argb) noexcept
{
    static constexpr std::array<uint32_t, 16> palette = {
        0xFFFB413E, 0xFFFA7242, 0xFFF79525, 0xFFFBD91A, 0xFFFAFA19, 0xFFA1FB1A, 0xFF52FA52, 0xFF19E5A0,
        0xFF19E5E6, 0xFF1ACAFA, 0xFF4D92FB, 0xFF8270FA, 0xFFB26CFA, 0xFFDA5DEA, 0xFFFA51EB, 0xFFFB477E};
    // Differences taken in whole steps before scaling to 0..1, so equal
    // distances compare equal.
    auto delta = [](uint32_t a, uint32_t b, int shift)
    {
        // The channels become int before subtracting, as unsigned values would wrap: 0x10 minus
        // 0x20 has to be -16.
        return float(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu)) / 255.0f;
    };
    // 3 is the largest possible sum of three squared differences, so the first entry is always
    // accepted.
    float best = 3.0f;
    uint8_t index = 0;
    for (size_t i = 0; i < palette.size(); ++i)
    {
        const float dr = delta(palette[i], argb, 16);
        const float dg = delta(palette[i], argb, 8);
        const float db = delta(palette[i], argb, 0);
        const float d = dr * dr + dg * dg + db * db;
        if (d <= best)
        {
            best = d;
            index = uint8_t(i);
        }
    }
    return index;
}

} // namespace zeq
