/*
 * Turns the text of an SFZ instrument into a Program holding layers, keygroups and, where a group
 * asks for them, switching rules. importSfz copies the file into memory and hands it to one
 * SfzReader, which walks it line by line. Opcodes collect in a map for the current section and are
 * used only when a later header, or for a region also the end of the text, closes that section.
 * Maps are copied downwards from global to group to region, so the order of lines in the file
 * decides what each region inherits.
 */
#include "engine/import/sfz/SfzImporter.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/import/sfz/SfzKeygroup.h"
#include "engine/import/sfz/SfzOpcodeMap.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "utils/errors/Error.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace zeq
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Serves one file: the maps, the section and the layer carry over from line to line and are not
// reset, so each import needs its own reader.
class SfzReader
{
public:
    SfzReader(const Path& file, ElementLoadListener* l) : sfzFile(file), listener(l) {}

    std::unique_ptr<Program> read(InputStream& stream)
    {
        Element* created = createByKey("Program", nullptr);
        program.reset(dynamic_cast<Program*>(created));
        if (program == nullptr)
        {
            delete created;
            return nullptr;
        }
        // The defaults are seeded here because group and region maps start as copies of this one;
        // opcodes in the file then overwrite them.
        resetSfzDefaults(globalMap);
        std::size_t number = 0;
        while (!stream.isExhausted())
        {
            const String line = stream.readLine().trimmed();
            ++number;
            if (line.startsWith("#") && unfollowed.isEmpty())
            {
                unfollowed = line;
                unfollowedLine = number;
            }
            // An unknown or unclosed header ends the whole import with null, and the partly built
            // program goes with the reader. After a good header the same line is still scanned, as
            // in "<region> key=60".
            if (line.startsWith("<") && !readHeader(line))
                return nullptr;
            if (section != Section::none)
                scanOpcodes(line);
        }
        // A region is normally closed by the header after it; the last one has none.
        if (section == Section::region)
            closeRegion();
        // The program is a member, so it must be moved out explicitly; the reader holds none
        // afterwards.
        return std::move(program);
    }

    // Empty when every line was one this import follows.
    String unfollowedLinesMessage() const
    {
        if (unfollowed.isEmpty())
            return String();
        // Put together rather than filled in: the file's own texts may hold '%'.
        return String("'") + String(sfzFile.fileName()) +
               String("' uses #include or #define lines, which this import does not follow: what they bring in "
                      "is missing and their macros are not replaced. The first is line ") +
               String(std::to_string(unfollowedLine).c_str()) + String(": ") + unfollowed;
    }

private:
    enum class Section
    {
        none,
        global,
        group,
        region,
        control
    };

    bool readHeader(const String& line)
    {
        // The section being left is finished first, while its map and layer are still current. A
        // group's rules therefore apply once, at the header that follows its opcodes.
        if (section == Section::region)
            closeRegion();
        else if (section == Section::group)
            applyGroupRules();
        const std::string_view text = line.view();
        const std::size_t close = text.find('>');
        if (close == std::string_view::npos)
            return false;
        // For "<region>" the bracket closes at 7, and the 6 characters from 1 give "region".
        const std::string_view name = text.substr(1, close - 1);
        if (name == "global")
            section = Section::global;
        else if (name == "group")
        {
            section = Section::group;
            // Starting again from the global map drops the previous group's opcodes. Global
            // opcodes read later reach only groups opened after them.
            groupMap = globalMap;
            newLayer();
        }
        else if (name == "region")
        {
            section = Section::region;
            // This covers regions that come before any group; they inherit from global directly.
            if (groupMap.isEmpty())
                groupMap = globalMap;
            // A copy, so that one region's opcodes do not leak into the next region of the group.
            regionMap = groupMap;
            if (layer == nullptr)
                newLayer();
        }
        else if (name == "control")
        {
            section = Section::control;
            setIntByName(*program, "Polyphony", controlMap.getInt("polyphony", 16));
        }
        else
            return false;
        return true;
    }

    void newLayer()
    {
        Element* created = createByKey("Layer", nullptr);
        auto* made = dynamic_cast<Layer*>(created);
        if (made == nullptr)
        {
            delete created;
            return;
        }
        program->addLayer(made);
        layer = made;
    }

    // Adds the keygroup to its layer before telling the listener, which thus sees it in place. A
    // region without a layer, or one for which no keygroup is built, is dropped and reading goes
    // on.
    void closeRegion()
    {
        if (layer == nullptr)
            return;
        Keygroup* keygroup = buildSfzKeygroup(regionMap);
        if (keygroup == nullptr)
            return;
        layer->addKeygroup(keygroup);
        if (listener != nullptr)
            listener->onElement(*keygroup);
    }

    // Creates the program's single Dimension on first use. Later calls return the same one, and
    // their rootType has no effect.
    Dimension& rules(int rootType)
    {
        if (dimension == nullptr)
        {
            dimension = new Dimension();
            program->addEventProcessor(dimension);
            dimension->getRoot().setType(rootType);
            MidiCCMasterDimensionProperties controller;
            controller.controller = 64;
            dimension->getRoot().setControllerProperties(controller);
        }
        return *dimension;
    }

    void applyGroupRules()
    {
        if (layer == nullptr)
            return;
        // The pedal range is tested first, so a group holding both opcodes gets no cycle position.
        if (groupMap.contains("locc64"))
        {
            Dimension& d = rules(1);
            auto* node = new DimensionNode();
            MidiCCDimensionProperties range;
            range.low = groupMap.getInt("locc64", 0);
            range.high = groupMap.getInt("hicc64", 0);
            node->setProperties(range);
            node->addTarget(layer);
            d.getRoot().addChild(node);
        }
        else if (groupMap.contains("seq_position"))
        {
            Dimension& d = rules(7);
            auto* node = new DimensionNode();
            CycleDimensionProperties cycle;
            // Positions count from 1 in the file and from 0 here: seq_position=1 becomes 0.
            cycle.position = groupMap.getInt("seq_position", 0) - 1;
            node->setProperties(cycle);
            node->addTarget(layer);
            d.getRoot().addChild(node);
        }
        const String name = groupMap.getString("name");
        if (!name.isEmpty())
            setStringByName(*layer, "DisplayName", name);
    }

    SfzOpcodeMap& currentMap()
    {
        switch (section)
        {
        case Section::group:
            return groupMap;
        case Section::region:
            return regionMap;
        case Section::control:
            return controlMap;
        default:
            return globalMap;
        }
    }

    void scanOpcodes(const String& line)
    {
        // Samples are resolved as they are read, so default_path affects only sample opcodes that
        // come after it.
        for (auto& [name, value] : splitSfzOpcodes(line))
            currentMap().set(name, name.view() == "sample" ? resolveSample(value) : value);
    }

    String resolveSample(const String& value) const
    {
        const Path sample(value);
        if (sample.isAbsolute())
            return sample;
        Path folder = sfzFile.parent();
        if (controlMap.contains("default_path"))
            folder = folder.child(Path(controlMap.getString("default_path")));
        return folder.child(sample);
    }

    const Path sfzFile;
    ElementLoadListener* const listener;
    String unfollowed; // the first directive line
    std::size_t unfollowedLine = 0;
    std::unique_ptr<Program> program;
    SfzOpcodeMap globalMap, groupMap, regionMap, controlMap;
    Section section = Section::none;
    // Not owned by the reader: the layer and the dimension are handed to the program when made.
    Layer* layer = nullptr;
    Dimension* dimension = nullptr;
};

} // namespace

// Values may hold blanks, so a value ends at the blanks before the next opcode's name, not at the
// first blank. In "sample=Grand Piano.wav key=60" the next '=' is at 26; stepping back over "key"
// gives 23, over the blank 22, and the text from 7 is "Grand Piano.wav".
String extractSfzValue(const String& line, std::size_t equals)
{
    const std::string_view text = line.view();
    if (equals >= text.size())
        return String();
    const std::size_t begin = equals + 1;
    const std::size_t next = text.find('=', begin);
    if (next == std::string_view::npos)
        return String(text.substr(begin));
    std::size_t end = next;
    while (end > begin && !isBlank(text[end - 1]))
        --end;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return String(text.substr(begin, end - begin));
}

// Each '=' marks one opcode, whose name reaches back to the nearest blank or the line's start.
// Text without '=' yields nothing, which is how a header on the same line is passed over.
std::vector<std::pair<String, String>> splitSfzOpcodes(const String& line)
{
    std::vector<std::pair<String, String>> out;
    const std::string_view text = line.view();
    for (std::size_t e = text.find('='); e != std::string_view::npos; e = text.find('=', e + 1))
    {
        std::size_t begin = e;
        while (begin > 0 && !isBlank(text[begin - 1]))
            --begin;
        out.emplace_back(String(text.substr(begin, e - begin)), extractSfzValue(line, e));
    }
    return out;
}

const char* const sfzUnfollowedLinesTitle = "SFZ Import";

namespace
{
// The reader takes its text a byte at a time: from a copy in memory, not with a read of the file
// for each byte.
std::unique_ptr<InputStream> copiedToMemory(InputStream& stream)
{
    juce::MemoryBlock bytes;
    std::vector<char> chunk(1 << 16);
    for (;;)
    {
        const int n = stream.read(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0)
            break;
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return std::make_unique<DefaultInputStream>(new juce::MemoryInputStream(std::move(bytes)), true);
}
} // namespace

Program* importSfz(const Path& path, bool streaming, ElementLoadListener* listener, std::unique_ptr<Error>* refusal)
{
    (void)streaming;
    try
    {
        std::unique_ptr<InputStream> stream(path.createInputStream());
        if (stream == nullptr)
            return nullptr;
        SfzReader reader(path, listener);
        // The copy lives only until this statement ends, so the reader must not keep a reference
        // to the stream.
        std::unique_ptr<Program> program = reader.read(*copiedToMemory(*stream));
        const String message = reader.unfollowedLinesMessage();
        if (program == nullptr || message.isEmpty())
            return program.release();
        // Keygroups are counted rather than layers, since a group header alone already makes a
        // layer.
        bool regions = false;
        for (const Layer* layer : program->getLayers())
            regions = regions || !layer->getKeygroups().empty();
        if (!regions)
        {
            // What was read is nothing: the file is refused, with the reason.
            if (refusal != nullptr)
                *refusal = std::make_unique<Error>(String(""), message, String(sfzUnfollowedLinesTitle));
            return nullptr;
        }
        // With at least one keygroup the program is kept, and the message travels with it as a
        // warning.
        program->reportErrorMessage(sfzUnfollowedLinesTitle, message);
        return program.release();
    }
    catch (const std::exception&)
    {
        // Any standard exception, running out of memory included, ends as null with the refusal
        // left unset unless it was already filled.
        return nullptr;
    }
}

} // namespace zeq
