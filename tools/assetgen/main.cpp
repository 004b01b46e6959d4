// Draws every picture a product's editor names, at plain and "@2x" size, and packs them with the
// product font, its licence and the product's presets into the product's resource archive, with
// the C++ source that embeds that archive in the product's module.
//
//   zeq_assetgen --product Wendrel --font Lato-Light.ttf --label-font Lato-Semibold.ttf
//                --licence copyright --zip out.zip --source out.cpp
//                [--presets folder] [--tapepresets folder] [--pictures folder] [--sheet file.png]

#include "tools/assetgen/ArchiveWriter.h"
#include "tools/assetgen/AssetCatalogue.h"
#include "tools/assetgen/Painters.h"
#include "tools/assetgen/PngEncoder.h"
#include "tools/assetgen/SoundLibrary.h"
#include "ui/resources/ProductFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>

namespace
{

using namespace zeq::assets;

std::map<std::string, std::string> parse(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    return args;
}

juce::Typeface::Ptr loadFace(const juce::File& file, juce::MemoryBlock& data)
{
    if (!file.loadFileAsData(data) || data.getSize() == 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

// Film strips go into a palette: their frames share their colours, and the palette form keeps
// the archive (and the module) small. Single pictures keep every colour of their gradients.
juce::MemoryBlock png(const juce::Image& image, bool indexed = false)
{
    return encodePng(image, indexed);
}

// A contact sheet of the plain pictures (strips by a few of their frames), to look at.
juce::Image contactSheet(const std::vector<Asset>& assets, PaintContext ctx, float zoom)
{
    ctx.scale = zoom;
    const int width = 1200;
    std::vector<std::pair<juce::Image, juce::Rectangle<int>>> tiles;
    int x = 10, y = 10, rowHeight = 0;
    for (const Asset& a : assets)
    {
        if (a.art == Art::Background)
            continue;
        // What the archive holds, palette and all.
        const auto bytes = encodePng(renderAsset(a, ctx), a.frames > 1);
        const juce::Image strip = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
        const int fw = strip.getWidth(), fh = strip.getHeight() / a.frames;
        std::vector<int> frames = {0};
        if (a.frames > 1)
            frames = {0, a.frames / 4, a.frames / 2, (3 * a.frames) / 4, a.frames - 1};
        for (int f : frames)
        {
            if (x + fw + 10 > width)
                x = 10, y += rowHeight + 10, rowHeight = 0;
            tiles.push_back({strip.getClippedImage({0, f * fh, fw, fh}), {x, y, fw, fh}});
            x += fw + 8;
            rowHeight = juce::jmax(rowHeight, fh);
        }
        x += 12;
    }
    juce::Image sheet(juce::Image::ARGB, width, y + rowHeight + 10, true);
    juce::Graphics g(sheet);
    g.setGradientFill(juce::ColourGradient(palette::faceTop, 0.0f, 0.0f, palette::faceBottom, 0.0f,
                                           static_cast<float>(sheet.getHeight()), false));
    g.fillAll();
    for (const auto& [image, at] : tiles)
        g.drawImageAt(image, at.getX(), at.getY());
    return sheet;
}

int fail(const char* what)
{
    std::fprintf(stderr, "zeq_assetgen: %s\n", what);
    return 1;
}

int run(int argc, char** argv)
{
    auto args = parse(argc, argv);
    for (const char* required : {"--product", "--font", "--label-font", "--licence", "--zip", "--source"})
        if (args.count(required) == 0)
            return fail("usage: --product P --font F --label-font F --licence L --zip Z --source S "
                        "[--presets D] [--tapepresets D] [--pictures D]");

    const ProductStyle* style = findProduct(args["--product"]);
    if (style == nullptr)
        return fail("unknown product");

    juce::MemoryBlock fontData, labelFontData, licence;
    const juce::File fontFile(args["--font"]);
    PaintContext ctx{*style, loadFace(fontFile, fontData), loadFace(juce::File(args["--label-font"]), labelFontData)};
    if (ctx.typeface == nullptr || ctx.labelTypeface == nullptr)
        return fail("cannot read the fonts");
    if (!juce::File(args["--licence"]).loadFileAsData(licence))
        return fail("cannot read the font licence");

    ArchiveWriter archive;
    const juce::File pictures = args.count("--pictures") ? juce::File(args["--pictures"]) : juce::File();
    for (const Asset& asset : assetsOf(style->product))
    {
        for (const float scale : {1.0f, 2.0f})
        {
            ctx.scale = scale;
            const std::string name = scale > 1.0f ? highResolutionName(asset.path) : asset.path;
            auto bytes = png(renderAsset(asset, ctx), asset.frames > 1);
            if (pictures != juce::File())
                writeIfChanged(pictures.getChildFile(name), bytes);
            archive.add(std::string(assetFolder) + name, std::move(bytes), false);
        }
    }
    archive.add(zeq::productFontPath, fontData, true);
    archive.add(zeq::productFontLicencePath, licence, true);
    if (args.count("--presets"))
        archive.addFolder(juce::File(args["--presets"]), presetFolder);
    if (args.count("--tapepresets"))
        archive.addFolder(juce::File(args["--tapepresets"]), tapePresetFolder);
    // The colour product's noises and responses.
    if (std::string(style->name) == "Savrin")
        for (auto* library : {&textureLibrary, &impulseResponseLibrary})
            for (SoundFile& file : (*library)())
                archive.add(file.path, std::move(file.wav), true);

    if (args.count("--sheet"))
        for (const float zoom : {1.0f, 2.0f})
            writeIfChanged(juce::File(args["--sheet"]).getSiblingFile(juce::File(args["--sheet"]).getFileNameWithoutExtension()
                                                                      + (zoom > 1.0f ? "@2x.png" : ".png")),
                           png(contactSheet(assetsOf(style->product), ctx, zoom)));

    const auto zip = archive.build();
    const juce::File zipFile(args["--zip"]);
    zipFile.getParentDirectory().createDirectory();
    if (!zipFile.replaceWithData(zip.getData(), zip.getSize()))
        return fail("cannot write the archive");

    const auto source = embeddingSource(style->name, zipFile, zip);
    if (!writeIfChanged(juce::File(args["--source"]), juce::MemoryBlock(source.data(), source.size())))
        return fail("cannot write the embedding source");
    std::printf("%s: %zu entries, %zu bytes\n", style->name, archive.size(), zip.getSize());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts and images only: no window, no display.
    juce::ScopedJuceInitialiser_GUI juce;
    return run(argc, argv);
}
