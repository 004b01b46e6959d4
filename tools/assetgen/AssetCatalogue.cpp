/*
 * Lists, for each product, the picture files it needs, with path, frame size, frame count and the
 * kind of art to draw. A fixed table of products supplies names, folders and colours, and a small
 * builder turns short calls into asset entries, expanding a switch or toggle into its separate
 * files. Shared controls are added first and product-specific ones after them. The lists are made
 * once, on first use, and handed out by reference.
 */
#include "tools/assetgen/AssetCatalogue.h"

#include <map>

namespace zeq::assets
{

const std::vector<ProductStyle>& products()
{
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid.
    static const std::vector<ProductStyle> all = {
        {Product::Wendrel, "Wendrel", "TAPE FLANGER", "_flanger", "flanger", 0xff785991, 0xff906aae},
        {Product::Omblix, "Omblix", "FOUR-HEAD TAPE ECHO", "_delay", "delay", 0xff5560a6, 0xff5560a6},
        {Product::Savrin, "Savrin", "TAPE COLOUR", "_color", "color", 0xff2d8246, 0xff2d8246},
        {Product::Yelmor, "Yelmor", "TAPE CHORUS", "_chorus", "chorus", 0xffb86546, 0xffb86546},
    };
    return all;
}

const ProductStyle& styleOf(Product p)
{
    for (const auto& s : products())
        if (s.product == p)
            return s;
    // A product that isn't in the table gets the first entry, so a reference can be returned in
    // every case.
    return products().front();
}

// The match is exact and case-sensitive: "Omblix" is found, "omblix" gives nullptr. The pointer
// refers to the shared table and must not be deleted.
const ProductStyle* findProduct(const std::string& name)
{
    for (const auto& s : products())
        if (name == s.name)
            return &s;
    return nullptr;
}

std::string highResolutionName(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot ahead of the last slash belongs to a folder name, so "a.b/c" counts as having no
    // extension and becomes "a.b/c@2x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "@2x";
    return path.substr(0, dot) + "@2x" + path.substr(dot);
}

namespace
{

// Appends to a vector that the caller owns and that must outlive the builder.
class Builder
{
public:
    explicit Builder(std::vector<Asset>& out) : out(out) {}

    // The meaning of variant and state depends on art: for a switch the variant is the icon and
    // the state its file, for a reel the variant is the side.
    void add(std::string path, int w, int h, int frames, Art art, int variant = 0, int state = 0)
    {
        out.push_back(Asset{std::move(path), w, h, frames, art, variant, state});
    }

    // The four files of a switch: <stem>-off, -on, -off-over, -on-over.
    void switch4(const std::string& stem, int w, int h, Icon icon)
    {
        const char* suffixes[] = {"-off.png", "-on.png", "-off-over.png", "-on-over.png"};
        // The position in suffixes is the state that gets stored, so reordering the names would
        // change which picture lands in which file. States 0 and 1 are off and on; 2 and 3 are the
        // same two with the pointer over.
        for (int s = 0; s < 4; ++s)
            add(stem + suffixes[s], w, h, 1, Art::Switch, static_cast<int>(icon), s);
    }

    // The two files of a toggle: <stem>-off, -on.
    void toggle2(const std::string& stem, int w, int h, Icon icon)
    {
        add(stem + "-off.png", w, h, 1, Art::Toggle, static_cast<int>(icon), 0);
        add(stem + "-on.png", w, h, 1, Art::Toggle, static_cast<int>(icon), 1);
    }

private:
    std::vector<Asset>& out;
};

// What every tape editor shows: the tool bar, the tape settings and the main knobs.
void addTapeEditor(Builder& b, bool lowLatency)
{
    // The file name repeats width, height and frame count, so a change to one of the numbers has
    // to be made in both places.
    b.add("k_black-large_44x44x129.png", 44, 44, 129, Art::KnobLarge);
    b.add("k_black-small_28x28x129.png", 28, 28, 129, Art::KnobSmall);
    b.add("k_grey_26x26x129.png", 26, 26, 129, Art::KnobGrey);
    b.add("k_17x17x129.png", 17, 17, 129, Art::KnobTiny);

    b.switch4("b_expand", 33, 33, Icon::Expand);
    b.switch4("b_xt-tapesim", 138, 18, Icon::TapeSim);
    b.switch4("b_xt-compander", 116, 18, Icon::Compander);
    b.switch4("b_xt-filtering", 154, 18, Icon::Filtering);
    b.switch4("b_xt-modulations", 120, 18, Icon::Modulations);
    b.switch4("b_rateFreq", 24, 24, Icon::Waveform);
    b.switch4("b_rateInt", 24, 24, Icon::Response);
    if (lowLatency)
        b.switch4("b_lowlatency", 24, 24, Icon::LowLatency);
    b.switch4("b_clip", 24, 24, Icon::Gate);
    b.switch4("b_phase", 24, 24, Icon::Unsync);
    b.switch4("b_link", 41, 41, Icon::Link);

    b.toggle2("b_burger", 35, 26, Icon::Burger);
    b.toggle2("b_nav-prev", 16, 26, Icon::PrevArrow);
    b.toggle2("b_nav-next", 16, 26, Icon::NextArrow);
    // The three button pictures are told apart by variant, 0 to 2, and the state stays 0.
    b.add("b_ab-off.png", 47, 26, 1, Art::ABButton, 0);
    b.add("b_ab-a-off.png", 47, 26, 1, Art::ABButton, 1);
    b.add("b_ab-b-off.png", 47, 26, 1, Art::ABButton, 2);
}

void addReelsAndBackgrounds(Builder& b, const ProductStyle& s, bool flangeModes)
{
    const std::string folder = std::string(s.folder) + "/";
    // For Wendrel the left reel comes out as "_flanger/k_reel-flanger-L_166x255x180.png".
    const std::string reel = folder + "k_reel-" + s.reelStem;
    b.add(reel + "-L_166x255x180.png", 166, 255, 180, Art::Reel, 0);
    b.add(reel + "-R_166x255x180.png", 166, 255, 180, Art::Reel, 1);

    struct Named
    {
        const char* stem;
        Screen screen;
    };
    const std::vector<Named> screens =
        flangeModes ? std::vector<Named>{{"_bkg_lfo", Screen::FlangerLfo},
                                         {"_bkg_lfo-edit", Screen::FlangerLfoEdit},
                                         {"_bkg_manual", Screen::FlangerManual}}
                    : std::vector<Named>{{"_bkg", Screen::Plain}};
    // Each screen gives two files of the same width: state 0 is 435 high and state 1 is 656. With
    // flangeModes that makes six backgrounds, otherwise two.
    for (const auto& n : screens)
    {
        b.add(folder + n.stem + "_min.png", 1130, 435, 1, Art::Background, static_cast<int>(n.screen), 0);
        b.add(folder + n.stem + "_max.png", 1130, 656, 1, Art::Background, static_cast<int>(n.screen), 1);
    }
}

std::vector<Asset> build(Product p)
{
    std::vector<Asset> out;
    Builder b(out);
    const ProductStyle& s = styleOf(p);
    switch (p)
    {
    case Product::Wendrel:
        addTapeEditor(b, true);
        b.switch4("b_sync", 27, 26, Icon::Sync);
        b.switch4("b_fbcomp", 24, 24, Icon::FeedbackComp);
        // Not a duplicate of the shared "b_phase": the folder makes it a different path, and it
        // has its own size and icon.
        b.switch4("_flanger/b_phase", 18, 18, Icon::PhaseInvert);
        b.switch4("_flanger/b_lfo", 101, 30, Icon::LfoSettings);
        addReelsAndBackgrounds(b, s, true);
        break;
    case Product::Omblix:
        addTapeEditor(b, false);
        b.switch4("b_sync", 27, 26, Icon::Sync);
        b.switch4("b_fbcomp", 24, 24, Icon::FeedbackComp);
        b.switch4("_delay/b_pingpong", 24, 24, Icon::PingPong);
        b.switch4("_delay/b_syncmode-free", 21, 26, Icon::SnapFree);
        b.switch4("_delay/b_syncmode-eighth", 21, 26, Icon::SnapHalf);
        b.switch4("_delay/b_syncmode-triplet", 21, 26, Icon::SnapThird);
        // The head number goes into both the file name and the variant, from 1 to 4. The slider
        // has 229 frames, as many as it is wide.
        for (int head = 1; head <= 4; ++head)
            b.add("_delay/k_delay" + std::to_string(head) + "_229x14x229.png", 229, 14, 229, Art::HeadSlider,
                  head);
        // Variants share one numbering: 0 is the single off picture, 1 to 4 are the lit heads, and
        // 5 and 6 are the wider "l" pair.
        b.add("_delay/b_head-off.png", 13, 13, 1, Art::HeadSelect, 0);
        for (int head = 1; head <= 4; ++head)
            b.add("_delay/b_head" + std::to_string(head) + "-on.png", 13, 13, 1, Art::HeadSelect, head);
        b.add("_delay/b_head-l-off.png", 26, 11, 1, Art::HeadSelect, 5);
        b.add("_delay/b_head-l-on.png", 26, 11, 1, Art::HeadSelect, 6);
        addReelsAndBackgrounds(b, s, false);
        break;
    case Product::Savrin:
        addTapeEditor(b, true);
        b.add("_color/k_black-small_24x24x129.png", 24, 24, 129, Art::KnobSmall);
        b.switch4("_color/b_toggle", 21, 23, Icon::Power);
        // Variant 0 is post and 1 is pre; state 1 is the picture with the pointer over it.
        b.add("_color/b_posttape-on.png", 120, 24, 1, Art::PrePost, 0, 0);
        b.add("_color/b_posttape-on-over.png", 120, 24, 1, Art::PrePost, 0, 1);
        b.add("_color/b_pretape-on.png", 120, 24, 1, Art::PrePost, 1, 0);
        b.add("_color/b_pretape-on-over.png", 120, 24, 1, Art::PrePost, 1, 1);
        {
            const std::pair<const char*, Illustration> pictures[] = {
                {"_color/b_noise-analog.png", Illustration::NoiseAnalog},
                {"_color/b_noise-device.png", Illustration::NoiseDevice},
                {"_color/b_noise-static.png", Illustration::NoiseStatic},
                {"_color/b_ir-devices.png", Illustration::IrDevices},
                {"_color/b_ir-mics.png", Illustration::IrMics},
                {"_color/b_ir-speakers.png", Illustration::IrSpeakers},
                {"_color/b_tex-dust.png", Illustration::TextureDust},
                {"_color/b_spk-homehifi.png", Illustration::SpeakerHomeHifi},
            };
            for (const auto& [path, picture] : pictures)
                b.add(path, 110, 110, 1, Art::Category, static_cast<int>(picture));
        }
        addReelsAndBackgrounds(b, s, false);
        break;
    case Product::Yelmor:
        addTapeEditor(b, true);
        b.switch4("b_fbcomp", 24, 24, Icon::FeedbackComp);
        addReelsAndBackgrounds(b, s, false);
        break;
    }
    return out;
}

} // namespace

const std::vector<Asset>& assetsOf(Product p)
{
    // The lambda runs once, on the first call, and builds the lists of all products together.
    // Later calls only look one up, and the returned reference stays good until the program ends.
    static const std::map<Product, std::vector<Asset>> all = []
    {
        std::map<Product, std::vector<Asset>> m;
        for (const auto& s : products())
            m[s.product] = build(s.product);
        return m;
    }();
    // Throws std::out_of_range for a product that has no row in the table, since the map is filled
    // from products().
    return all.at(p);
}

} // namespace zeq::assets
