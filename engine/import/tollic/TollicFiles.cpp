/*
 * Reads a stored Tollic program into an Element and a stored performance into a Synth, or gives
 * null when the data cannot be used. Each public reader wraps an unguarded one that does the work
 * and may throw. A program file is read whole and parsed as XML, and the volumes it names are
 * mounted before its element loads. For a performance, each part derives its bank folder from the
 * performance's path, then takes its program from the bank file there or from a program file in
 * that folder. Volumes mounted on the way stay mounted and are shared by name.
 */
#include "engine/import/tollic/TollicFiles.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/BusRouter.h"
#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "engine/import/legacy/LegacyPresetProgram.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/import/legacy/Zeq1Volume.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Part.h"
#include "engine/synth/Program.h"
#include "engine/synth/Synth.h"
#include "utils/files/SearchPaths.h"
#include "utils/files/VFSHolder.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <exception>
#include <memory>
#include <new>
#include <set>
#include <string>

namespace zeq
{

namespace
{

// Deeper than any bank library; a bound for folder trees that never end.
constexpr int maxSearchDepth = 64;

// Depth-first search for a plain file. A folder is tried before its subfolders, so a hit near the
// top wins over a deeper one on the same branch. visited holds real locations, so a link back to a
// folder already searched ends there instead of looping. An empty Path means not found.
Path findBelow(const Path& folder, const String& name, std::set<std::string>& visited, int depth)
{
    if (depth > maxSearchDepth || !visited.insert(folder.realLocation()).second)
        return Path();
    const Path candidate = folder.child(Path(name));
    const PathInfo facts = candidate.info();
    if (facts.exists && !facts.isFolder)
        return candidate;
    std::vector<Path> entries;
    folder.list(entries);
    for (const Path& entry : entries)
        if (entry.info().isFolder)
        {
            Path hit = findBelow(entry, name, visited, depth + 1);
            if (!hit.isEmpty())
                return hit;
        }
    return Path();
}

// The file name of a stored container path; an old Mac path separates its folders with ':'.
String storedFileName(const Path& source)
{
    String name = source.fileName();
    // The part after the last ':' is kept, so "Disk:Banks:Piano.dat" gives "Piano.dat".
    if (auto colon = name.view().rfind(':'); colon != std::string_view::npos)
        name = String(name.view().substr(colon + 1));
    return name;
}

// Mounts each volume named by a NeededFS element unless one of that name is already mounted. A
// file missing from its stored path is looked for by name in the search folders, and the first hit
// wins. A mount that fails is not reported and the load goes on.
void mountNeeded(tinyxml2::XMLElement& root)
{
    std::vector<SearchPathEntry> folders;
    bool foldersRead = false;
    for (tinyxml2::XMLElement* needed = root.FirstChildElement("NeededFS"); needed != nullptr;
         needed = needed->NextSiblingElement("NeededFS"))
    {
        const char* text = needed->Attribute("Source");
        if (text == nullptr)
            continue;
        Path source(text);
        source.stripVolumePrefix();
        const String name = storedFileName(source);
        if (name.isEmpty() || VFSHolder::instance()->findVolumeByName(name) != nullptr)
            continue;
        if (!source.info().exists)
        {
            // The search folders are loaded at the first missing file and kept for the rest. The
            // flag is separate because the loaded list may itself be empty.
            if (!foldersRead)
            {
                folders = SearchPaths::load("SoundBanksFolders");
                foldersRead = true;
            }
            for (const SearchPathEntry& folder : folders)
            {
                // Each search needs a fresh set: findBelow would skip folders left over from an
                // earlier one and could miss this file.
                std::set<std::string> visited;
                const Path hit = findBelow(Path(folder.path), name, visited, 0);
                if (!hit.isEmpty())
                {
                    source = hit;
                    break;
                }
            }
        }
        String ignored;
        source.mountVolumeFromFile(0, ignored);
    }
}

} // namespace

Path tollicBankFolder(const Path& bankFile, const String& bankName)
{
    // Walked as the stored performances were made: the stop at "Performances" is never reached,
    // since a name that carries ".Tlb" is not "Performances".
    Path w = bankFile;
    while (w.extension().startsWith(".Tlb", false) && !(w == "$"))
    {
        const Path up = w.parent();
        if (w.fileName() == "Performances" && up.extension().startsWith(".Tlb", false))
            break;
        if (up.isEmpty())
            break;
        w = up;
    }
    // For "/Music/Banks/Set.Tlb" and the bank "Piano" the walk stops at "/Music/Banks", the parent
    // is "/Music" and the result is "/Music/Piano.Tlb". A path without a parent serves as the
    // folder itself.
    Path folder = w.parent();
    if (folder.isEmpty())
        folder = w;
    folder.appendComponent(Path(bankName + String(".Tlb")));
    return folder;
}

namespace
{

Path locateIn(const Path& root, const String& name)
{
    std::vector<LocateEntry> entries{LocateEntry{Path(name), false}};
    if (root.locate(entries, true) && entries.front().found)
        return entries.front().path;
    return Path();
}

// A path inside a mounted bank is read from the program file the bank names for it, or else by the
// bank itself. Any other path is tried as a legacy program first, then as a Tollic one. Null when
// no reader gives a Program.
Program* loadPartProgram(const Path& found, bool streaming)
{
    if (auto* bank = dynamic_cast<Zeq1Volume*>(found.volume()))
    {
        const Path inside = found.pathInVolume(*bank);
        const Path file = bank->programFile(inside);
        if (!file.isEmpty())
            return readLegacyBankProgram(file, streaming, nullptr);
        // Programs inside the bank file are multis that only the bank itself can read.
        return dynamic_cast<Program*>(bank->loadElement(inside, streaming, nullptr));
    }
    if (Program* program = readLegacyBankProgram(found, streaming, nullptr))
        return program;
    // A program file beside the bank is a Tollic program, which the legacy reader refuses.
    std::unique_ptr<Element> element(readTollicProgram(found, streaming, nullptr));
    // An element that is not a Program stays with the unique_ptr and is deleted; a Program passes
    // to the caller.
    if (auto* program = dynamic_cast<Program*>(element.get()))
    {
        element.release();
        return program;
    }
    return nullptr;
}

// The owner takes the converted effect over. An empty slot, or a record that has no conversion,
// adds nothing and holds no place in the chain.
void appendEffect(HasInsertEffectsInterface& owner, const EffectInfo* record)
{
    if (record == nullptr)
        return;
    Element* effect = convertLegacyEffect(*record);
    if (effect == nullptr)
        return;
    if (auto* insert = dynamic_cast<ProcessingElement*>(effect))
        owner.addInsert(insert);
    else
        delete effect;
}

} // namespace

Path findFileBelow(const Path& folder, const String& name)
{
    std::set<std::string> visited;
    return findBelow(folder, name, visited, 0);
}

static Element* readTollicProgramUnguarded(const Path& path, bool streaming, ElementLoadListener* listener)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return nullptr;
    const int64_t length = stream->getLength();
    // Checked before the buffer is allocated, so a wrong length cannot ask for more than 1 GiB.
    if (length <= 0 || length > (int64_t(1) << 30))
        return nullptr;
    std::string buffer(static_cast<size_t>(length), '\0');
    int64_t got = 0;
    while (got < length)
    {
        // read may return less than asked, so the loop requests at most 1 MiB at a time until the
        // length is reached. If the stream ends early, the buffer is cut to the bytes that came.
        const int r = stream->read(buffer.data() + got, static_cast<int>(std::min<int64_t>(length - got, 1 << 20)));
        if (r <= 0)
            break;
        got += r;
    }
    buffer.resize(static_cast<size_t>(got));
    stream.reset();

    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(buffer.data(), buffer.size()) != tinyxml2::XML_SUCCESS)
    {
        // Some writers stored the text as wide characters.
        if (path.extension().toLowerCase() != String(".tlp"))
            return nullptr;
        std::string narrow;
        narrow.reserve(buffer.size());
        // Dropping the zero bytes turns two-byte text into plain characters: 'T', 0, 'o', 0
        // becomes "To".
        for (char c : buffer)
            if (c != '\0' && static_cast<unsigned char>(c) != 0xE0)
                narrow.push_back(c);
        document.Clear();
        if (document.Parse(narrow.data(), narrow.size()) != tinyxml2::XML_SUCCESS)
            return nullptr;
    }
    tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr || std::string_view(root->Name()) != "TollicProgram")
        return nullptr;
    // The listener sees the document as stored, before the attributes below are added to it.
    if (listener != nullptr)
    {
        ElementLoadListener::Visitor visitor(*listener);
        document.Accept(&visitor);
    }
    mountNeeded(*root);

    tinyxml2::XMLElement* node = root->FirstChildElement("Program");
    if (node == nullptr)
        return nullptr;
    std::unique_ptr<Element> owner(ElementRegistry::instance().create(String(node->Name())));
    Element* element = owner.get();
    if (element == nullptr)
        return nullptr;
    // The path and the streaming choice travel as attributes of the node, so both must be written
    // before loadFromXml. The context's own streaming fields stay false.
    node->SetAttribute("ProgramPath", path.c_str());
    node->SetAttribute("Streaming", streaming ? "1" : "0");
    XmlLoadContext context;
    context.baseFolder = path.parent();
    context.hasStreaming = false;
    context.streaming = false;
    context.readConnections = true;
    context.listener = listener;
    // Errors in the element XML leave what was read.
    element->loadFromXml(*node, context, -1);
    // Set after the load, so the file's name replaces a display name stored in the XML.
    setStringByName(*element, "DisplayName", path.fileName());
    return owner.release();
}

static Synth* readTollicBankUnguarded(const Path& path)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return nullptr;
    auto performance = std::make_unique<PerformanceInfo>();
    if (!readLegacyPerformance(*stream, *performance))
        return nullptr;
    stream.reset();

    auto owner = std::make_unique<Synth>();
    Synth* synth = owner.get();
    // The count comes from the stored record, so the loop is also bounded by maxEffects and a
    // damaged count cannot run past the slots.
    for (int i = 0; i < performance->insertEffectCount && i < PerformanceInfo::maxEffects; ++i)
        appendEffect(*synth, performance->insertEffects[static_cast<size_t>(i)].get());
    for (int i = 0; i < performance->auxEffectCount && i < PerformanceInfo::maxEffects; ++i)
    {
        // The aux effect is added even when its slot holds no effect, and its number follows the
        // slot: slot 0 becomes "Aux 1".
        auto* aux = new AuxEffect(String("Aux %1").argInt(i + 1));
        if (!synth->addAuxEffect(aux))
        {
            delete aux;
            continue;
        }
        appendEffect(*aux, performance->auxEffects[static_cast<size_t>(i)].get());
    }

    // One Dimension serves the key switches of all parts. It is made for the first part that has
    // one, so a performance without key switches gets none. The Synth holds it from then on, and
    // each later part only adds a node with its own key.
    Dimension* keySwitches = nullptr;
    for (size_t n = 0; n < performance->parts.size(); ++n)
    {
        const PartInfo& info = *performance->parts[n];
        auto* part = new Part(0, info.midiChannel, false);
        // The name counts from 0 and the display name from 1, so the first part is "Part 0" but
        // shows as "Part 1".
        part->setName(String("Part %1").argInt(static_cast<int>(n)));
        setStringByName(*part, "DisplayName", String("Part %1").argInt(static_cast<int>(n) + 1));
        setFloatByName(*part, "Gain", info.gain);
        setFloatByName(*part, "Pan", info.pan);
        setIntByName(*part, "MidiInput", 0);
        setBoolByName(*part, "Streaming", info.streaming > 0);
        setBoolByName(*part, "BypassInsertFX", info.insertsOn == 0);
        if (!(info.outputName == String("Main")))
            setStringByName(*part, "OutputName", info.outputName);
        setBoolByName(*part, "Mute", info.enabled == 0);
        // This performance-wide switch governs both the ranges and the key switches; when it is 0,
        // what the part stores for either is ignored.
        if (performance->partRangesEnabled != 0)
        {
            if (info.rangeEnabled != 0)
            {
                setBoolByName(*part, "RestrictKeyRange", true);
                setBoolByName(*part, "RestrictVelocityRange", true);
                setIntByName(*part, "LowKey", info.lowKey);
                setIntByName(*part, "HighKey", info.highKey);
                setIntByName(*part, "LowVelocity", info.lowVelocity);
                setIntByName(*part, "HighVelocity", info.highVelocity);
            }
            if (info.keySwitch != 0)
            {
                if (keySwitches == nullptr)
                {
                    keySwitches = new Dimension();
                    keySwitches->getRoot().setType(2);
                    synth->addEventProcessor(keySwitches);
                }
                auto* node = new DimensionNode();
                KeySwitchDimensionProperties properties;
                properties.key = info.keySwitchKey;
                node->setProperties(properties);
                node->addTarget(part);
                keySwitches->getRoot().addChild(node);
            }
        }
        for (int bus = 0; bus < 4; ++bus)
        {
            auto* router = new BusRouter(String(""));
            router->setStringParameter(BusRouter::destinationId(), String("../../Aux%1").argInt(bus));
            if (!part->addBusRouter(router))
                delete router;
        }
        for (int i = 0; i < info.insertEffectCount && i < PartInfo::maxEffects; ++i)
            appendEffect(*part, info.insertEffects[static_cast<size_t>(i)].get());

        const Path bankFolder = tollicBankFolder(path, info.bankName);
        std::vector<Path> entries;
        bankFolder.list(entries);
        Path bankFile;
        // With several .dat files the last one listed is used.
        for (const Path& entry : entries)
            if (entry.extension() == String(".dat") && !entry.info().isFolder)
                bankFile = entry;
        // Stays empty unless the bank volume holds the program or, when the folder has no .dat
        // file, the program lies there as a file of its own: "Pad" is then looked for as
        // "Pad.Tlp".
        Path found;
        if (!bankFile.isEmpty() && bankFile.info().exists)
        {
            // A volume already mounted under this name is reused, so parts that draw on the same
            // bank share one.
            Volume* volume = VFSHolder::instance()->findVolumeByName(bankFile.fileName());
            if (volume == nullptr)
            {
                auto* made = new Zeq1Volume(bankFile);
                // An accepted volume belongs to the holder. A refused one is deleted and the name
                // looked up again, in case a volume of that name was mounted since the first
                // lookup.
                if (VFSHolder::instance()->mount(made))
                    volume = made;
                else
                {
                    delete made;
                    volume = VFSHolder::instance()->findVolumeByName(bankFile.fileName());
                }
            }
            if (volume != nullptr)
                found = locateIn(volume->rootPath(), info.programName);
        }
        else if (bankFile.isEmpty())
            found = locateIn(bankFolder, info.programName + String(".Tlp"));
        // A part whose program is not found or cannot be read is still added below with its
        // settings, so one bad bank does not cost the other parts.
        if (!found.isEmpty())
            if (Program* program = loadPartProgram(found, info.streaming > 0))
                part->setProgram(program);
        synth->addPart(part);
    }
    return owner.release();
}

// Damaged files end in null; only running out of memory reaches the caller.
Element* readTollicProgram(const Path& path, bool streaming, ElementLoadListener* listener)
{
    try
    {
        return readTollicProgramUnguarded(path, streaming, listener);
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc derives from std::exception, so its handler has to come first or the one below
        // would turn it into null.
        throw;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

Synth* readTollicBank(const Path& path)
{
    try
    {
        // The half-built Synth belongs to a unique_ptr inside the call, so an exception frees it
        // on the way out.
        return readTollicBankUnguarded(path);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

} // namespace zeq
