/*
 * Checks the products' resource archives from four sides: mounted and read through the resource
 * loaders, opened directly as ZIP files and held against the asset catalogue, rebuilt by the
 * archive writer and the painters, and searched for inside the built module. The fixture serves
 * the first group and replaces process-wide holders and the display scale, which it drops or
 * clears again afterwards. The other tests need no mount; they find an archive by its product's
 * name and pull entries out of it. Several comparisons are byte for byte, so the archives on disk
 * must match the current painters, fonts and encoder.
 */
#include "tools/assetgen/ArchiveWriter.h"
#include "tools/assetgen/AssetCatalogue.h"
#include "tools/assetgen/Painters.h"
#include "tools/assetgen/PngEncoder.h"
#include "ui/resources/DisplayScale.h"
#include "ui/resources/ProductFont.h"
#include "ui/resources/ResourceLoading.h"
#include "utils/files/EmbeddedResource.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/XmlFile.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace
{

using namespace zeq::assets;

// The file name is the style's name plus ".zip" in the folder given by the build, so renaming a
// style also moves the archive looked for here.
juce::File archiveOf(const ProductStyle& s)
{
    return juce::File(ZEQ_RESOURCE_DIR).getChildFile(juce::String(s.name) + ".zip");
}

// Width and height from a PNG's header, without decoding it.
bool pngSize(const juce::MemoryBlock& png, int& w, int& h)
{
    // A PNG has an 8-byte signature and 8 bytes of chunk length and type before the width at 16
    // and the height at 20, so 24 bytes are enough. The size is tested first, which keeps an empty
    // block from being read.
    const auto* p = static_cast<const unsigned char*>(png.getData());
    if (png.getSize() < 24 || p[1] != 'P' || p[2] != 'N' || p[3] != 'G')
        return false;
    // PNG stores numbers with the high byte first: 00 00 00 58 gives 88.
    auto be32 = [&](int at)
    {
        return int((p[at] << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3]);
    };
    w = be32(16);
    h = be32(20);
    return true;
}

// A missing entry or an unreadable stream gives an empty block. pngSize then returns false and the
// size checks fail, so a wrong name shows up as a failed check in the caller.
juce::MemoryBlock entryBytes(juce::ZipFile& zip, const juce::String& name)
{
    juce::MemoryBlock bytes;
    const int index = zip.getIndexOfFileName(name);
    if (index < 0)
        return bytes;
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    if (in != nullptr)
        in->readIntoMemoryBlock(bytes);
    return bytes;
}

// The embedded Wendrel archive, mounted as "Resource" as the plug-in mounts it.
class WendrelResource : public ::testing::Test
{
protected:
    // The holders are deleted before the mount so that nothing an earlier test mounted can answer
    // for this archive.
    void SetUp() override
    {
        delete VFSHolder::instance();
        delete NativeResourceManagerHolder::instance();
        ASSERT_TRUE(VFSHolder::instance()->mountResourceArchive(zeq::String("audio.zeq.Wendrel"), true,
                                                                zeq::Path("/x")));
        // A fixed scale of 1 keeps the results independent of the display the tests run on.
        zeq::DisplayScale::setSource([] { return 1.0; });
    }
    // gtest calls this even when the ASSERT in SetUp failed. The scale source is global, so it
    // must not stay set for later tests.
    void TearDown() override
    {
        zeq::DisplayScale::setSource({});
        delete VFSHolder::instance();
    }
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace

TEST_F(WendrelResource, TheModuleRegistersItsArchiveWhenItLoads)
{
    const auto bytes = zeq::embeddedResource();
    ASSERT_NE(bytes.data, nullptr);
    juce::MemoryBlock built;
    ASSERT_TRUE(archiveOf(styleOf(Product::Wendrel)).loadFileAsData(built));
    // The sizes must agree before memcmp, which reads that many bytes from both blocks.
    ASSERT_EQ(bytes.size, built.getSize());
    EXPECT_EQ(std::memcmp(bytes.data, built.getData(), bytes.size), 0);
}

TEST_F(WendrelResource, KnobStripAndItsHighResolutionVariant)
{
    // The name gives the geometry: frames of 44 by 44, 129 of them stacked downwards, so the
    // picture is 44 * 129 = 5676 pixels high.
    const zeq::Path strip("$Resource/resource/assets/k_black-large_44x44x129.png");
    const auto plain = zeq::loadImage(strip, true);
    ASSERT_TRUE(plain.isValid());
    EXPECT_EQ(plain.getWidth(), 44);
    EXPECT_EQ(plain.getHeight(), 44 * 129);
    EXPECT_EQ(zeq::imageScaleFactor(plain), 1);

    // The same path at a scale of 1.5 must yield the "@2x" picture: 88 wide, 88 * 129 = 11352
    // high, with a scale factor of 2 so that callers can still lay it out as 44 by 44.
    zeq::DisplayScale::setSource([] { return 1.5; });
    const auto high = zeq::loadImage(strip, true);
    ASSERT_TRUE(high.isValid());
    EXPECT_EQ(high.getWidth(), 88);
    EXPECT_EQ(high.getHeight(), 88 * 129);
    EXPECT_EQ(zeq::imageScaleFactor(high), 2);
    EXPECT_TRUE(zeq::loadImageFile(zeq::Path("resource/assets/k_black-large_44x44x129@2x.png")).isValid());
}

TEST_F(WendrelResource, FontAndLicence)
{
    auto typeface = zeq::getTypeface(zeq::productFontPath, 15.0f, true);
    ASSERT_NE(typeface, nullptr);
    // The name is checked as well as the pointer, since a substitute typeface would also be
    // non-null.
    EXPECT_EQ(typeface->getName(), "Lato");
    std::unique_ptr<zeq::InputStream> licence(
        zeq::resourcePath(zeq::Path(zeq::productFontLicencePath)).createInputStream());
    ASSERT_NE(licence, nullptr);
    EXPECT_NE(licence->readAll().toStdString().find("OFL"), std::string::npos);
}

TEST_F(WendrelResource, FactoryAndTapePresets)
{
    const char* presets[] = {"$Resource/resource/presets/01 Classic/Classic Drive.fxps",
                             "$Resource/resource/tapepresets/Studio Reference.fxps"};
    for (const char* path : presets)
    {
        tinyxml2::XMLDocument doc;
        ASSERT_TRUE(zeq::loadXmlDocument(doc, zeq::Path(path))) << path;
        ASSERT_NE(doc.RootElement(), nullptr);
        EXPECT_STREQ(doc.RootElement()->Name(), "ModulePreset");
        const auto* node = doc.RootElement()->FirstChildElement();
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->Name(), "Wendrel");
        EXPECT_EQ(node->IntAttribute("WendrelVersion"), 1);
        EXPECT_NE(node->Attribute("MagneticHardness"), nullptr);
    }
    std::vector<zeq::Path> banks;
    zeq::Path("$Resource/resource/presets").list(banks);
    ASSERT_FALSE(banks.empty());
    // The order of the listing matters here, and the listed path keeps the "$Resource" prefix it
    // was asked with.
    EXPECT_EQ(banks.front().toStdString(), "$Resource/resource/presets/01 Classic");
}

TEST(ResourceArchives, EveryPictureAnEditorNamesAtItsSize)
{
    for (const auto& style : products())
    {
        SCOPED_TRACE(style.name);
        juce::ZipFile zip(archiveOf(style));
        // A ZipFile on a missing file has no entries, so this stops the test for an archive that
        // was not built.
        ASSERT_GT(zip.getNumEntries(), 0);
        int pictures = 0;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            pictures += zip.getEntry(i)->filename.endsWith(".png") ? 1 : 0;

        const auto& assets = assetsOf(style.product);
        // The loop below finds only missing pictures; this count also finds surplus ones. Ten
        // assets, for example, call for exactly 20 PNG files.
        EXPECT_EQ(pictures, static_cast<int>(assets.size()) * 2); // each with its "@2x", nothing else
        for (const auto& a : assets)
        {
            for (int scale : {1, 2})
            {
                const std::string name = assetFolder + (scale == 1 ? a.path : highResolutionName(a.path));
                const auto bytes = entryBytes(zip, name);
                int w = 0, h = 0;
                ASSERT_TRUE(pngSize(bytes, w, h)) << name;
                EXPECT_EQ(w, a.width * scale) << name;
                EXPECT_EQ(h, a.imageHeight() * scale) << name;
                // Only single pictures at normal size are decoded in full. Strips and "@2x" files
                // are judged by their headers.
                if (a.frames == 1 && scale == 1)
                {
                    const auto image = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
                    EXPECT_TRUE(image.isValid()) << name;
                }
            }
        }
        // entryBytes returns an empty block for a missing entry, so these lower limits check
        // presence as well as a plausible size.
        EXPECT_GT(entryBytes(zip, zeq::productFontPath).getSize(), 100000u);
        EXPECT_GT(entryBytes(zip, zeq::productFontLicencePath).getSize(), 1000u);
    }
}

TEST(ResourceArchives, NamesInTheCatalogueCarryTheirStripGeometry)
{
    // "k_grey_26x26x129.png": colour, frame size and frame count in the name.
    for (const auto& style : products())
        for (const auto& a : assetsOf(style.product))
        {
            // Without a slash in the path JUCE returns the whole string, so assets at the top of
            // the folder are handled too.
            const auto file = juce::String(a.path).fromLastOccurrenceOf("/", false, false);
            if (!file.startsWith("k_"))
                continue;
            // Cuts at the last underscore, so a colour may contain further underscores:
            // "k_grey_26x26x129.png" leaves "26x26x129".
            const auto geometry =
                file.upToLastOccurrenceOf(".png", false, false).fromLastOccurrenceOf("_", false, false);
            EXPECT_EQ(geometry,
                      juce::String(a.width) + "x" + juce::String(a.height) + "x" + juce::String(a.frames))
                << a.path;
        }
}

TEST(ResourceArchives, PackingDependsOnTheContentsOnly)
{
    // Packs the same three entries in either order. The last argument of add is true for the two
    // text entries and false for the picture.
    auto build = [](bool reversed)
    {
        ArchiveWriter w;
        std::vector<std::pair<std::string, std::string>> entries = {
            {"resource/b.txt", "second"}, {"resource/a.txt", "first"}, {"resource/assets/c.png", "\x89PNG"}};
        if (reversed)
            std::reverse(entries.begin(), entries.end());
        for (const auto& [name, text] : entries)
            w.add(name, juce::MemoryBlock(text.data(), text.size()), name.find(".png") == std::string::npos);
        return w.build();
    };
    const auto first = build(false);
    EXPECT_EQ(first, build(true));

    // Another time zone writes the same time stamps.
    const char* saved = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved != nullptr ? saved : "";
    // ZIP time stamps carry no zone, so a writer that went through local time would produce other
    // bytes here. tzset makes the C library take up the change.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    const auto elsewhere = build(false);
    if (saved != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(first, elsewhere);

    // The stream reads first in place, without a copy, so first must outlive the ZipFile. The
    // ZipFile owns and deletes the stream.
    juce::ZipFile zip(new juce::MemoryInputStream(first, false), true);
    ASSERT_EQ(zip.getNumEntries(), 3);
    // Entries are ordered by name whatever order they were added in. The picture falls between the
    // two texts because '.' sorts before 's', which puts "a.txt" ahead of "assets/c.png".
    EXPECT_EQ(zip.getEntry(0)->filename, "resource/a.txt");
    EXPECT_EQ(zip.getEntry(2)->filename, "resource/b.txt");
}

TEST(ResourceArchives, ThePicturesAreDrawnTheSameEveryTime)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::MemoryBlock light, label;
    // The test needs the Lato fonts installed at these system paths and stops here without them.
    ASSERT_TRUE(juce::File("/usr/share/fonts/truetype/lato/Lato-Light.ttf").loadFileAsData(light));
    ASSERT_TRUE(juce::File("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf").loadFileAsData(label));
    const auto& style = styleOf(Product::Wendrel);
    PaintContext ctx{style, juce::Typeface::createSystemTypefaceFor(light.getData(), light.getSize()),
                     juce::Typeface::createSystemTypefaceFor(label.getData(), label.getSize())};
    juce::ZipFile zip(archiveOf(style));
    for (const auto& a : assetsOf(Product::Wendrel))
    {
        if (a.path != "k_17x17x129.png" && a.path != "b_sync-on-over.png" && a.path != "b_ab-b-off.png")
            continue;
        // The flag is true for strips of more than one frame. It affects the comparison with the
        // archived entry, so it has to agree with how the archive was packed.
        const auto once = encodePng(renderAsset(a, ctx), a.frames > 1);
        EXPECT_EQ(once, encodePng(renderAsset(a, ctx), a.frames > 1)) << a.path;
        // Holds the archive to the current drawing code: after a change to a painter, the fonts or
        // the encoder, the archive has to be built again.
        EXPECT_EQ(once, entryBytes(zip, std::string(assetFolder) + a.path)) << a.path;
    }
}

TEST(ResourceArchives, TheWendrelModuleCarriesItsArchive)
{
    juce::MemoryBlock module, archive;
    ASSERT_TRUE(juce::File(ZEQ_WENDREL_MODULE).loadFileAsData(module));
    ASSERT_TRUE(archiveOf(styleOf(Product::Wendrel)).loadFileAsData(archive));
    const auto* m = static_cast<const char*>(module.getData());
    const auto* a = static_cast<const char*>(archive.getData());
    // The search looks for the whole archive as one unbroken run of bytes in the module, and
    // returns the end of the module when there is none.
    const auto found =
        std::search(m, m + module.getSize(), std::boyer_moore_horspool_searcher(a, a + archive.getSize()));
    EXPECT_NE(found, m + module.getSize());
}
