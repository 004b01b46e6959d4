/*
 * Turns one file of a volume into an element by offering it to a chain of readers, where a null
 * result passes the file on to the next. The package step runs even after a reader has succeeded
 * and may discard that result; plain element XML is tried last, when nothing is left. Path,
 * display name and the unmodified state are set at the end, the same way for whichever reader won.
 * Reader failures count as refusals, while running out of memory is passed on to the caller. A
 * start-up static installs the loader.
 */
#include "engine/import/ElementFileLoader.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/import/exs/ExsImporter.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyMultiProgram.h"
#include "engine/import/legacy/LegacyPresetProgram.h"
#include "engine/import/legacy/Zeq1Volume.h"
#include "engine/import/sfz/SfzImporter.h"
#include "engine/import/tollic/TollicFiles.h"
#include "engine/samples/SampleInfo.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/omega/OmegaChunk.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "utils/xml/Streams.h"
#include "utils/files/Volume.h"
#include "utils/xml/JuceStreams.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <new>
#include <vector>

namespace zeq
{

std::atomic<bool> foreignProgramImportEnabled{false};

namespace
{

// A reader's failure of any kind is a refusal; only running out of memory goes on to the caller.
template <typename Read>
Element* tryReader(Read&& read)
{
    try
    {
        return read();
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Creates a registered element and hands it over as T. Ownership leaves the first pointer only
// after the cast has succeeded, so an element of another type is destroyed and null is returned.
template <typename T>
std::unique_ptr<T> createAs(const char* key)
{
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String(key)));
    auto* typed = dynamic_cast<T*>(created.get());
    if (typed == nullptr)
        return nullptr;
    created.release();
    return std::unique_ptr<T>(typed);
}

// Shared by both XML routes, which differ in the base folder: a package passes the folder it lies
// in, a plain file an empty path.
XmlLoadContext programContext(const Path& baseFolder, bool streaming, ElementLoadListener* listener)
{
    XmlLoadContext context;
    context.baseFolder = baseFolder;
    context.hasStreaming = true;
    context.streaming = streaming;
    context.readConnections = true;
    context.listener = listener;
    return context;
}

// The whole of entry 0 as the archive delivers it, at most the bound. False for an entry that states
// or gives more than the bound, or that gives another length than it states (a damaged entry).
bool readFirstEntry(juce::ZipFile& archive, std::vector<char>& text)
{
    const juce::ZipFile::ZipEntry* entry = archive.getEntry(0);
    // The stated size is checked before anything is unpacked, so an oversized entry is refused
    // early. It is only a claim, which is why the loop below counts the delivered bytes too.
    if (entry == nullptr || entry->uncompressedSize < 0 || entry->uncompressedSize > maxPackagedElementXmlBytes)
        return false;
    std::unique_ptr<juce::InputStream> in(archive.createStreamForEntry(0));
    if (in == nullptr)
        return false;
    char buffer[65536];
    for (;;)
    {
        const int n = in->read(buffer, static_cast<int>(sizeof buffer));
        if (n <= 0)
            break;
        // Checked before the insert, so the text never grows past the bound, not even by one
        // buffer.
        if (static_cast<int64_t>(text.size()) + n > maxPackagedElementXmlBytes)
            return false;
        text.insert(text.end(), buffer, buffer + n);
    }
    return static_cast<int64_t>(text.size()) == entry->uncompressedSize;
}

// The package step: a file that opens as a ZIP archive with an entry is the Program of that entry's
// element XML, or nothing; any other file leaves result as it is.
void loadPackage(const Path& full, bool streaming, ElementLoadListener* listener, std::unique_ptr<Element>& result)
{
    InputStream* stream = full.createInputStream();
    if (stream == nullptr)
        return;
    // The archive reads through this adapter by reference, so the adapter is declared first and
    // outlives it.
    JuceInputStream adapter(stream, true);
    juce::ZipFile archive(adapter);
    if (archive.getNumEntries() <= 0)
        return;
    // From here on the file counts as a package and the earlier reader's result is gone. If a
    // later step fails, result stays null and the caller goes on to plain XML.
    result.reset();
    std::unique_ptr<Element> program(ElementRegistry::instance().create(String("Program")));
    if (program == nullptr)
        return;
    std::vector<char> text;
    if (!readFirstEntry(archive, text))
        return;
    XmlLoadContext context = programContext(full.parent(), streaming, listener);
    bool loaded = false;
    try
    {
        loaded = Element::loadFromXmlText(*program, text, context);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        loaded = false;
    }
    if (loaded)
        result = std::move(program);
}

// The comparison is exact, so ".TLP" is not in the list and such a file keeps its extension in the
// display name.
bool dropsExtensionFromDisplayName(const String& extension)
{
    const std::string_view e = extension.view();
    return e == ".zeqwp" || e == ".tlp" || e == ".Tlp" || e == ".zeqp";
}

// Builds the tree from the top down. Each part is held by a unique_ptr until its parent takes it,
// so an early return or an exception frees what has no parent yet; the raw pointers kept beside
// them are for further setup after the handover.
Program* buildSampleProgram(const Path& path)
{
    std::unique_ptr<SampleReader> reader(path.openSampleReader());
    if (reader == nullptr)
        return nullptr;
    SampleInfo info(sampleFormatWav, 0, 0, 16, 0.0f);
    reader->getInfo(info);

    std::unique_ptr<Program> program = createAs<Program>("Program");
    std::unique_ptr<Layer> layer = createAs<Layer>("Layer");
    std::unique_ptr<Keygroup> keygroup = createAs<Keygroup>("Keygroup");
    if (program == nullptr || layer == nullptr || keygroup == nullptr)
        return nullptr;
    program->setName(path.fileName());
    setBoolByName(*program, "LoopProgram", true);

    const bool hasOmega = !info.omegaData.empty();
    // Slice data decides on its own, even beside stretch analysis. A meter counts only without
    // analysis: a file with a meter alone gets the slice player, one with a meter and analysis the
    // stretch player.
    const bool slices = !info.zozuDozData.empty() || (info.hasMeter() && !hasOmega);
    std::unique_ptr<SampleBasedOscillator> oscillator =
        createAs<SampleBasedOscillator>(slices ? "ZozuDozOscillator" : "OmegaOscillator");
    if (oscillator == nullptr)
        return nullptr;
    oscillator->setBaseNote(info.rootKey);
    if (slices)
        setBoolByName(*oscillator, "AutoPlay", true);
    else if (hasOmega)
    {
        iZOmega::AnalysisSettings settings;
        // When the header cannot be read, the oscillator keeps the settings it was created with
        // and the sample still loads.
        if (OmegaChunk::readHeader(static_cast<std::uint32_t>(info.omegaData.size()), info.omegaData.data(), settings))
        {
            setBoolByName(*oscillator, "SoloMode", settings.solo);
            setFloatByName(*oscillator, "AdaptiveWindowMillis", settings.windowMillis);
            setFloatByName(*oscillator, "TransientSensitivity", settings.transientSensitivity);
            setFloatByName(*oscillator, "Tempo", settings.tempo);
        }
    }

    layer->setName(String("Layer"));
    Layer* layerInProgram = layer.get();
    program->addLayer(layer.release());
    keygroup->setName(String("ZozuDoz"));
    Keygroup* keygroupInLayer = keygroup.get();
    layerInProgram->addKeygroup(keygroup.release());

    SampleBasedOscillator* player = oscillator.get();
    keygroupInLayer->setOscillator(oscillator.release());
    player->loadSample(String(path));
    connectByName(*player, String("PitchBendMod"), "Pitch", String("@PitchBend"), 2.0f);

    // The connection below finds its source by name, so the envelope's name and the source name
    // there must stay identical.
    keygroupInLayer->addControlSignalSource(DAHDSR::createDefault(String("Amp. Env")));
    connectByName(*keygroupInLayer, String("AmpEnvMod"), "Gain", String("Amp. Env"), 1.0f);
    return program.release();
}

// Runs during static initialization. The comma expression makes the call and then yields true,
// which merely gives the constant a value.
[[maybe_unused]] const bool loaderInstalled = (installElementFileLoader(), true);

} // namespace

// Follows the same failure rule as tryReader, so the chain below can call it without a wrapper.
Program* loadSampleAsProgram(const Path& path)
{
    try
    {
        return buildSampleProgram(path);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        return nullptr;
    }
}

Element* loadElementByFileType(Volume& volume, const Path& pathInVolume, bool streaming,
                               ElementLoadListener* listener)
{
    const Path full = volume.rootPath().child(pathInVolume);
    const String extension = full.extension();
    std::unique_ptr<Element> result;

    // The flag is read once per load. A file that its importer refuses is not lost: it goes
    // through the remaining readers like any other.
    if (foreignProgramImportEnabled.load())
    {
        if (extension.view() == ".sfz")
            result.reset(tryReader([&] { return importSfz(full, streaming, listener); }));
        else if (extension.view() == ".exs")
            result.reset(tryReader([&] { return importExs(full, streaming, listener); }));
    }
    if (result == nullptr)
        result.reset(tryReader([&] { return readTollicProgram(full, streaming, listener); }));
    if (result == nullptr && isLegacyMultiFile(full))
    {
        // Inside a bank the samples sit in its "Samples" folder; on disk, beside the multi's folder.
        const Path sampleBase = dynamic_cast<Zeq1Volume*>(&volume) != nullptr
                                    ? Path(full.parent()).appendComponent(Path("Samples"))
                                    : full.parent().parent();
        // For a multi on disk at "Lib/Multis/a", the sample base is "Lib"; for the same path
        // inside a bank it is "Lib/Multis/Samples".
        result.reset(tryReader([&] { return importLegacyMulti(full, streaming, sampleBase, listener); }));
    }
    if (result == nullptr)
        result.reset(tryReader([&] { return readLegacyBankProgram(full, streaming, listener); }));
    if (result == nullptr)
        result.reset(loadSampleAsProgram(full));

    // Not guarded by a null check: a ZIP package has the last word even when an earlier reader
    // accepted the file.
    loadPackage(full, streaming, listener, result);

    // Reached when no reader accepted the file, or when it was a package whose entry did not load.
    if (result == nullptr)
    {
        std::unique_ptr<Element> program(ElementRegistry::instance().create(String("Program")));
        if (program == nullptr)
            return nullptr;
        XmlLoadContext context = programContext(Path(), streaming, listener);
        bool loaded = false;
        try
        {
            loaded = Element::loadFromFile(*program, full, context);
        }
        catch (const std::bad_alloc&)
        {
            throw;
        }
        catch (...)
        {
            loaded = false;
        }
        if (!loaded)
            return nullptr;
        result = std::move(program);
    }

    // The readers hand back a plain Element, so the path is set only if the result really is a
    // Program.
    if (auto* program = dynamic_cast<Program*>(result.get()))
        program->setPath(String(full));
    // Set after loading, so the file's name replaces a display name that the content itself
    // brought along.
    setStringByName(*result, "DisplayName",
                    dropsExtensionFromDisplayName(extension) ? String(full.fileNameWithoutExtension())
                                                             : String(full.fileName()));
    // Comes last, so that setting the path and name above cannot leave the fresh element counted
    // as modified.
    result->clearModified();
    return result.release();
}

void installElementFileLoader()
{
    setElementFileLoader(&loadElementByFileType);
}

} // namespace zeq
