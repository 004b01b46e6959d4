/*
 * Turns a bus layout code into a JUCE channel set through one switch, each case naming its
 * speakers to a small local builder.
 */
#include "utils/render/BusLayout.h"

#include <initializer_list>

namespace zeq
{

juce::AudioChannelSet channelSetForLayout(std::uint32_t code)
{
    using C = juce::AudioChannelSet::ChannelType;
    // addChannel only marks membership, so the order of a list below has no effect: the set orders
    // its channels by ChannelType value.
    auto make = [](std::initializer_list<C> types)
    {
        juce::AudioChannelSet set;
        for (auto t : types)
            set.addChannel(t);
        return set;
    };
    switch (code)
    {
    case 1:
        return make({C::centre});
    case 2:
        return make({C::left, C::right});
    case 3:
        return make({C::left, C::right, C::centre});
    case 4:
        return make({C::left, C::right, C::leftSurround, C::rightSurround});
    case 5:
        return make({C::left, C::right, C::centre, C::leftSurround, C::rightSurround});
    case 6:
        return make({C::left, C::right, C::centre, C::LFE, C::leftSurround, C::rightSurround});
    case 7:
        return make(
            {C::left, C::right, C::centre, C::LFE, C::leftSurround, C::rightSurround, C::centreSurround});
    case 8:
        return make({C::left, C::right, C::centre, C::LFE, C::leftSurroundSide, C::rightSurroundSide,
                     C::leftSurroundRear, C::rightSurroundRear});
    case 12:
        return make({C::left, C::right, C::centre, C::LFE, C::LFE2, C::leftSurround, C::rightSurround,
                     C::centreSurround, C::wideLeft, C::wideRight, C::topSideLeft, C::topSideRight});
    // Codes 13 and 14 hold four channels each, in step with Bus::channelCountForLayout; in the
    // cases above, the set's size equals the code, as with 12 speakers for 12.
    case 13:
        return make({C::left, C::right, C::centre, C::centreSurround});
    case 14:
        return make({C::ambisonicW, C::ambisonicX, C::ambisonicY, C::ambisonicZ});
    default:
        return juce::AudioChannelSet::disabled();
    }
}

} // namespace zeq
