#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeq::assets
{

// The four tape products and what sets their pictures apart.
enum class Product
{
    Wendrel,
    Omblix,
    Savrin,
    Yelmor,
};

struct ProductStyle
{
    Product product;
    const char* name;        // "Wendrel"
    const char* tagline;     // printed under the name
    const char* folder;      // the product's own asset folder, "_flanger"
    const char* reelStem;    // "flanger": k_reel-<stem>-L_...
    std::uint32_t accent;    // menus, lit arcs, LEDs
    std::uint32_t labelText; // the colour of the panel's value labels
};

const std::vector<ProductStyle>& products();
const ProductStyle& styleOf(Product p);
const ProductStyle* findProduct(const std::string& name);

// What a picture shows; each kind has one painter in the generator.
enum class Art
{
    KnobLarge,      // black knob with a lit value arc
    KnobSmall,      // smaller black knob
    KnobGrey,       // aluminium knob of the tape sections
    KnobTiny,       // the makeup-gain knob
    Reel,           // variant 0 left, 1 right
    HeadSlider,     // variant: head number 1 ... 4
    Switch,         // a four-state switch; variant = Icon, state = SwitchState
    Toggle,         // a two-state switch; variant = Icon, state 0 off, 1 on
    ABButton,       // variant 0 plain, 1 "A" active, 2 "B" active
    HeadSelect,     // variant 0 unlit, 1 ... 4 head, 5 "last" unlit, 6 "last" lit
    PrePost,        // variant 0 post, 1 pre; state 0 plain, 1 hovered
    Category,       // a Savrin category picture; variant = Illustration
    Background,     // variant = Screen; state 0 collapsed, 1 expanded
};

enum class SwitchState
{
    Off = 0,
    On = 1,
    OffOver = 2,
    OnOver = 3,
};

enum class Icon
{
    Expand,
    Sync,
    TapeSim,
    Compander,
    Filtering,
    Modulations,
    Waveform,
    Response,
    LowLatency,
    Gate,
    Unsync,
    Link,
    FeedbackComp,
    PhaseInvert,
    LfoSettings,
    PingPong,
    SnapFree,
    SnapHalf,
    SnapThird,
    Power,
    Burger,
    PrevArrow,
    NextArrow,
};

enum class Illustration
{
    NoiseAnalog,
    NoiseDevice,
    NoiseStatic,
    IrDevices,
    IrMics,
    IrSpeakers,
    TextureDust,
    SpeakerHomeHifi,
};

// Which background: the flange modes of Wendrel, or the one window of the other products.
enum class Screen
{
    FlangerLfo,
    FlangerLfoEdit,
    FlangerManual,
    Plain,
};

// One picture file at its plain size. The archive holds it under "resource/assets/<path>" and
// its "@2x" variant beside it at twice the size.
struct Asset
{
    std::string path;  // relative to resource/assets/
    int width = 0;     // logical pixels of one frame
    int height = 0;
    int frames = 1;    // film strips stack their frames vertically
    Art art = Art::KnobLarge;
    int variant = 0;
    int state = 0;

    int imageHeight() const { return height * frames; }
};

// Every picture the editor of that product names, in a stable order.
const std::vector<Asset>& assetsOf(Product p);

// "b_expand-off@2x.png" for "b_expand-off.png".
std::string highResolutionName(const std::string& path);

// Where the archive keeps its parts.
inline constexpr const char* assetFolder = "resource/assets/";
inline constexpr const char* fontFolder = "resource/fonts/";
inline constexpr const char* presetFolder = "resource/presets/";
inline constexpr const char* tapePresetFolder = "resource/tapepresets/";

} // namespace zeq::assets
