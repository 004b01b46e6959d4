/*
 * Describes bus layouts as ordered speaker lists and derives from them speaker names, conversion
 * matrices and surround panning gains. The layouts table is the base: the matrix builder walks its
 * source and destination speakers at compile time, and the public lookups index the results.
 * Routing decides in a fixed order: identical layouts, mono on either side, the same speaker, and
 * last the fold-down rules. The surround gains are computed at run time, by splitting four corner
 * shares among the speakers a layout has.
 */
#include "engine/dsp/core/ChannelLayouts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace zeq
{

namespace
{

using S = SpeakerType;

struct Layout
{
    std::int32_t code;
    std::uint32_t count;
    // Entries past count are value-initialised to 0, which is SpeakerMono, so a search has to stop
    // at count.
    std::array<S, 12> speakers;
};

// The code is not always the channel count: 13 and 14 both have 4 channels.
constexpr Layout layouts[] = {
    {1, 1, {S::SpeakerMono}},
    {2, 2, {S::SpeakerLeft, S::SpeakerRight}},
    {3, 3, {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter}},
    {4, 4, {S::SpeakerLeft, S::SpeakerRight, S::SpeakerLeftSurround, S::SpeakerRightSurround}},
    {5,
     5,
     {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter, S::SpeakerLeftSurround, S::SpeakerRightSurround}},
    {6,
     6,
     {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter, S::SpeakerLfe, S::SpeakerLeftSurround,
      S::SpeakerRightSurround}},
    {7,
     7,
     {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter, S::SpeakerLfe, S::SpeakerLeftSurround,
      S::SpeakerRightSurround, S::SpeakerCenterSurround}},
    {8,
     8,
     {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter, S::SpeakerLfe, S::SpeakerLeftSurround,
      S::SpeakerRightSurround, S::SpeakerLeftCenter, S::SpeakerRightCenter}},
    {12,
     12,
     {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter, S::SpeakerLeftLfe, S::SpeakerRightLfe,
      S::SpeakerLeftSurround, S::SpeakerRightSurround, S::SpeakerCenterSurround, S::SpeakerLeftCenter,
      S::SpeakerRightCenter, S::SpeakerLeftHigh, S::SpeakerRightHigh}},
    {13, 4, {S::SpeakerLeft, S::SpeakerRight, S::SpeakerCenter, S::SpeakerCenterSurround}},
    {14, 4, {S::SpeakerW, S::SpeakerX, S::SpeakerY, S::SpeakerZ}},
};

// Null for a code without an entry. The codes have gaps, so they are searched and not used as an
// index.
constexpr const Layout* findLayout(std::int32_t code)
{
    for (const Layout& layout : layouts)
        if (layout.code == code)
            return &layout;
    return nullptr;
}

struct Names
{
    const char* shortName;
    const char* longName;
};

// Indexed by the SpeakerType value, so the order must follow the enum. The last entry is SpeakerZ
// (17), which leaves SpeakerUnknown (18) just outside.
constexpr Names speakerNames[] = {
    {"M", "Mono"},
    {"L", "Left"},
    {"R", "Right"},
    {"C", "Center"},
    {"Lc", "Left Center"},
    {"Rc", "Right Center"},
    {"LFE", "LFE"},
    {"Left LFE", "Left LFE"},
    {"Right LFE", "Right LFE"},
    {"LH", "Left High"},
    {"RH", "Right High"},
    {"Cs", "Center Surround"},
    {"Ls", "Left Surround"},
    {"Rs", "Right Surround"},
    {"W", "W"},
    {"X", "X"},
    {"Y", "Y"},
    {"Z", "Z"},
};

// ----- conversion matrices -------------------------------------------------------------------------

// The layouts that convert into each other, in table order.
constexpr std::int32_t matrixCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 12};
constexpr std::size_t matrixLayoutCount = std::size(matrixCodes);
// Channels of the widest layout in matrixCodes; it sizes every matrix for the 12 by 12 case.
constexpr std::size_t maxChannels = 12;

// Position of the code in matrixCodes, which serves as row and column number for both matrices and
// corrections; -1 for a code without conversions, such as 13 or 14.
constexpr int matrixIndex(std::int32_t code)
{
    for (std::size_t i = 0; i < matrixLayoutCount; ++i)
        if (matrixCodes[i] == code)
            return static_cast<int>(i);
    return -1;
}

// Up to three destination speakers of one source speaker.
struct Targets
{
    S speakers[3] = {S::SpeakerUnknown, S::SpeakerUnknown, S::SpeakerUnknown};
    int count = 0;

    // No bounds check: targetsOf adds two speakers at most.
    constexpr void add(S s) { speakers[count++] = s; }
};

constexpr bool isOneOf(std::int32_t code, std::initializer_list<std::int32_t> codes)
{
    for (std::int32_t c : codes)
        if (c == code)
            return true;
    return false;
}

constexpr bool layoutHas(const Layout& layout, S speaker)
{
    for (std::uint32_t c = 0; c < layout.count; ++c)
        if (layout.speakers[c] == speaker)
            return true;
    return false;
}

// Where one source speaker goes, beyond the same-speaker rule.
constexpr S foldDown(std::int32_t src, std::int32_t dst, S s)
{
    // Reached only after targetsOf has dealt with equal layouts, mono and speakers present in
    // both, so the rules below see only speakers the destination lacks.
    const bool left = s == S::SpeakerLeftSurround || s == S::SpeakerLeftCenter || s == S::SpeakerLeftHigh ||
                      s == S::SpeakerLeftLfe;
    const bool right = s == S::SpeakerRightSurround || s == S::SpeakerRightCenter ||
                       s == S::SpeakerRightHigh || s == S::SpeakerRightLfe;
    // The front speaker on the same side as s. A speaker in neither group, such as a centre, gives
    // SpeakerUnknown, which the caller takes as not routed.
    auto side = [&]() constexpr { return left ? S::SpeakerLeft : right ? S::SpeakerRight : S::SpeakerUnknown; };
    const bool surround = s == S::SpeakerLeftSurround || s == S::SpeakerRightSurround;
    const bool centers = s == S::SpeakerLeftCenter || s == S::SpeakerRightCenter;
    const bool highs = s == S::SpeakerLeftHigh || s == S::SpeakerRightHigh;
    const bool sideLfe = s == S::SpeakerLeftLfe || s == S::SpeakerRightLfe;

    if (dst == 2)
    {
        if (isOneOf(src, {4, 5, 6, 7}) && surround)
            return side();
        if (src == 8 && (surround || centers))
            return side();
        // Each side stays on its side (the high, surround and side-LFE channels); the surround
        // centre has no stereo speaker.
        if (src == 12 && (highs || surround || sideLfe))
            return side();
        return S::SpeakerUnknown;
    }
    // With a centre at hand, unpaired channels fold into it and paired ones into the front speaker
    // of their side.
    if (dst == 3)
    {
        if (src == 6 && s == S::SpeakerLfe)
            return S::SpeakerCenter;
        if (src == 7)
        {
            if (s == S::SpeakerLfe || s == S::SpeakerCenterSurround)
                return S::SpeakerCenter;
            if (surround)
                return side();
        }
        if (src == 8)
        {
            if (s == S::SpeakerLfe)
                return S::SpeakerCenter;
            if (surround || centers)
                return side();
        }
        if (src == 12)
        {
            if (s == S::SpeakerCenterSurround)
                return S::SpeakerCenter;
            if (sideLfe || surround || highs)
                return side();
        }
        return S::SpeakerUnknown;
    }
    // Quad has its own Ls and Rs, so the same-speaker rule has already placed those; the pairs
    // named here go to the front.
    if (dst == 4)
    {
        if (src == 8 && centers)
            return side();
        if (src == 12 && (sideLfe || centers || highs))
            return side();
        return S::SpeakerUnknown;
    }
    if (isOneOf(dst, {5, 6, 7}) && src == 12 && highs)
        return side();
    if (dst == 8 && src == 12)
    {
        // Both side LFE channels share the single LFE of layout 8. Lc and Rc exist in both layouts
        // and do not get this far.
        if (sideLfe)
            return S::SpeakerLfe;
        if (highs)
            return side();
    }
    return S::SpeakerUnknown;
}

// Lists the destination speakers of one source speaker; an empty list means the channel is
// dropped. The order of the tests matters: a mono source must be settled before the same-speaker
// test, since no other layout contains SpeakerMono and the channel would otherwise be lost.
constexpr Targets targetsOf(std::int32_t src, std::int32_t dst, S s)
{
    Targets t;
    const Layout& to = *findLayout(dst);
    if (src == dst)
    {
        t.add(s);
        return t;
    }
    if (src == 1)
    {
        // Stereo and quad have no centre speaker, so mono goes to both fronts there.
        if (dst == 2 || dst == 4)
        {
            t.add(S::SpeakerLeft);
            t.add(S::SpeakerRight);
        }
        else
            t.add(S::SpeakerCenter);
        return t;
    }
    if (dst == 1)
    {
        t.add(S::SpeakerMono);
        return t;
    }
    if (layoutHas(to, s))
    {
        t.add(s);
        return t;
    }
    const S folded = foldDown(src, dst, s);
    if (folded != S::SpeakerUnknown)
        t.add(folded);
    return t;
}

using Matrix = std::array<float, maxChannels * maxChannels>;

// The row stride is the destination's channel count, not maxChannels, and a reader must use the
// same stride. For 6 into 2, Ls is row 4 and folds into L, column 0, which sets m[4 * 2 + 0] =
// m[8]. The floats past from.count * to.count stay 0.
constexpr Matrix buildMatrix(std::int32_t src, std::int32_t dst)
{
    Matrix m{};
    // Needs no null test: a code in matrixCodes without a layout would dereference null during
    // constant evaluation and stop the build.
    const Layout& from = *findLayout(src);
    const Layout& to = *findLayout(dst);
    for (std::uint32_t s = 0; s < from.count; ++s)
    {
        const Targets t = targetsOf(src, dst, from.speakers[s]);
        for (int k = 0; k < t.count; ++k)
            for (std::uint32_t d = 0; d < to.count; ++d)
                if (to.speakers[d] == t.speakers[k])
                    m[s * to.count + d] = 1.0f;
    }
    return m;
}

constexpr std::array<Matrix, matrixLayoutCount * matrixLayoutCount> buildMatrices()
{
    std::array<Matrix, matrixLayoutCount * matrixLayoutCount> all{};
    for (std::size_t i = 0; i < matrixLayoutCount; ++i)
        for (std::size_t j = 0; j < matrixLayoutCount; ++j)
            all[i * matrixLayoutCount + j] = buildMatrix(matrixCodes[i], matrixCodes[j]);
    return all;
}

// Evaluated at compile time into static storage, so the pointers that channelLayoutPosition hands
// out stay valid while the program runs.
constexpr auto matrices = buildMatrices();

// Rows: source 1 2 3 4 5 6 7 8 12; columns: destination in the same order.
constexpr float corrections[matrixLayoutCount][matrixLayoutCount] = {
    {1.0f, 0.70710677f, 1.0f, 0.70710677f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.70710677f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.57735026f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.5f, 0.70710677f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.40824828f, 0.57735026f, 0.70710677f, 0.70710677f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.40824828f, 0.57735026f, 0.70710677f, 0.70710677f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.3779645f, 0.5345225f, 0.70710677f, 0.70710677f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.35355338f, 0.5f, 0.70710677f, 0.57735026f, 0.70710677f, 0.70710677f, 0.70710677f, 1.0f, 0.70710677f},
    {0.28867513f, 0.40824828f, 0.5f, 0.47140455f, 0.6324555f, 0.6324555f, 0.6324555f, 0.6324555f, 1.0f},
};

} // namespace

SpeakerType channelLayoutSpeaker(std::int32_t layout, std::uint32_t channel)
{
    const Layout* l = findLayout(layout);
    if (l == nullptr)
        return S::SpeakerUnknown;
    if (layout == 1)
        return S::SpeakerMono;
    if (layout == 2)
        return channel == 1 ? S::SpeakerRight : S::SpeakerLeft;
    // Keeps the read inside count; the array slots after it hold filler, not speakers.
    if (channel >= l->count)
        return layout == 14 ? S::SpeakerW : S::SpeakerLeft;
    return l->speakers[channel];
}

// The range check covers negative values too. The results are string literals, so the caller must
// not free them.
const char* speakerName(std::int32_t type, bool shortName)
{
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(speakerNames)))
        return "";
    return shortName ? speakerNames[type].shortName : speakerNames[type].longName;
}

const char* channelLayoutSpeakerName(std::int32_t layout, std::uint32_t channel, bool shortName)
{
    return speakerName(channelLayoutSpeaker(layout, channel), shortName);
}

const float* channelLayoutPosition(std::int32_t sourceLayout, std::int32_t destinationLayout)
{
    const int i = matrixIndex(sourceLayout);
    const int j = matrixIndex(destinationLayout);
    if (i < 0 || j < 0)
        return nullptr;
    // Same pair order as in buildMatrices: 6 into 2 has i = 5 and j = 1, which is entry 5 * 9 + 1
    // = 46.
    return matrices[static_cast<std::size_t>(i) * matrixLayoutCount + static_cast<std::size_t>(j)].data();
}

float channelLayoutPositionGain(std::int32_t sourceLayout, std::int32_t destinationLayout)
{
    const int i = matrixIndex(sourceLayout);
    const int j = matrixIndex(destinationLayout);
    if (i < 0 || j < 0)
        return 0.0f;
    // The rows and columns of corrections must keep the order of matrixCodes: 6 into 2 reads
    // corrections[5][1], 0.57735026.
    return corrections[i][j];
}

// Computes four corner shares, lets the speakers between them take from their neighbours, then
// turns each share into a gain. For p = 0 on a quad bus s = 0 and c = 1, so both front shares are
// 0.5 and both gains about 0.707; on a bus with a centre speaker the centre takes both shares and
// gets gain 1.
int computeSurroundPanGains(float p, std::int32_t channels, float* gains)
{
    const Layout* layout = nullptr;
    // A channel count is used as a layout code here. 13 needs its own case, because layout code 13
    // is the 4-channel L R C Cs.
    switch (channels)
    {
    case 4: case 5: case 6: case 7: case 8: case 12:
        layout = findLayout(channels);
        break;
    case 13: // the 12-channel order and one more height channel
        layout = findLayout(12);
        break;
    default:
        return 0;
    }
    if (layout == nullptr || gains == nullptr)
        return 0;
    const float angle = 3.14159265f * p;
    // The clamps hold the factors below within 0..1; without them a share could turn negative. At
    // p = 0.25 both s and c are about 1, and the right front has the whole signal.
    const float s = std::clamp(1.41421356f * std::sin(angle), -1.0f, 1.0f);
    const float c = std::clamp(1.41421356f * std::cos(angle), -1.0f, 1.0f);
    float frontLeft = (1.0f + c) * 0.5f * (1.0f - s) * 0.5f;
    float frontRight = (1.0f + c) * 0.5f * (1.0f + s) * 0.5f;
    float rearLeft = (1.0f - c) * 0.5f * (1.0f - s) * 0.5f;
    float rearRight = (1.0f - c) * 0.5f * (1.0f + s) * 0.5f;

    auto has = [&](S type)
    {
        for (std::uint32_t k = 0; k < layout->count; ++k)
            if (layout->speakers[k] == type)
                return true;
        return false;
    };
    // Each speaker between two shares takes the smaller twice over, from both.
    auto between = [](float& a, float& b)
    {
        // What the pair loses equals what is returned, so the sum of the shares does not change.
        const float m = std::min(a, b);
        a -= m;
        b -= m;
        return 2.0f * m;
    };
    // The order matters, since each step changes the shares that the next one reads. At p = 0.125
    // the front shares are about 0.23 and 0.77; the centre takes 0.46 and leaves 0 and 0.54.
    const float centre = has(S::SpeakerCenter) ? between(frontLeft, frontRight) : 0.0f;
    // One test serves both sides, as the layouts with Lc also have Rc.
    const bool sides = has(S::SpeakerLeftCenter);
    const float leftSide = sides ? between(frontLeft, rearLeft) : 0.0f;
    const float rightSide = sides ? between(frontRight, rearRight) : 0.0f;
    const float rearCentre = has(S::SpeakerCenterSurround) ? between(rearLeft, rearRight) : 0.0f;

    for (std::int32_t k = 0; k < channels; ++k)
    {
        float share = 0.0f;
        // The last channel of a 13-channel bus lies past the 12 layout entries and keeps a share
        // of 0.
        if (k < static_cast<std::int32_t>(layout->count))
            switch (layout->speakers[static_cast<std::size_t>(k)])
            {
            case S::SpeakerLeft: share = frontLeft; break;
            case S::SpeakerRight: share = frontRight; break;
            case S::SpeakerCenter: share = centre; break;
            case S::SpeakerLeftSurround: share = rearLeft; break;
            case S::SpeakerRightSurround: share = rearRight; break;
            case S::SpeakerCenterSurround: share = rearCentre; break;
            case S::SpeakerLeftCenter: share = leftSide; break;
            case S::SpeakerRightCenter: share = rightSide; break;
            default: break; // LFE and height
            }
        // The lower limit keeps a rounding error below 0 from turning into NaN under the root.
        gains[k] = std::sqrt(std::max(share, 0.0f));
    }
    return 0;
}

} // namespace zeq
