#include "engine/import/legacy/Zeq1Volume.h"

#include "engine/import/BigEndianReader.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyMultiProgram.h"
#include "engine/import/legacy/LegacyProgramParts.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/Zeq1SampleReader.h"
#include "engine/synth/Program.h"
#include "utils/files/VFSHolder.h"
#include "utils/xml/Streams.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace zeq
{

namespace
{

// Nested folders in a directory: deeper than any bank was made, and a bound for damaged files.
constexpr int maxFolderDepth = 32;

struct KnownBank
{
    int64_t size;
    const char* title;
};
// Banks whose file names say little get their published titles here, keyed by exact size. None is
// known to this build; every bank shows its file name.
constexpr KnownBank knownBanks[] = {{-1, nullptr}};

const char* knownBankTitle(int64_t size)
{
    for (const KnownBank& bank : knownBanks)
        if (bank.size == size && bank.title != nullptr)
            return bank.title;
    return nullptr;
}

bool readMagic(BigEndianReader& in)
{
    char magic[4];
    in.bytes(magic, 4);
    return std::memcmp(magic, "GliM", 4) == 0 || std::memcmp(magic, "ZEQ ", 4) == 0;
}

// Folder and multi names are kept spelled out as sample names are: a name holding a separator would
// otherwise list as a path that leads elsewhere.
void readDirectory(BigEndianReader& in, tinyxml2::XMLDocument& doc, tinyxml2::XMLElement& node, int depth)
{
    const int32_t count = in.int32();
    for (int32_t i = 0; i < count && !in.atEnd(); ++i)
    {
        const int32_t folder = in.int32();
        if (folder != 0)
        {
            const String name = escapeLegacySampleName(in.text(32));
            tinyxml2::XMLElement* child = doc.NewElement(name.c_str());
            node.InsertEndChild(child);
            if (depth >= maxFolderDepth)
                return;
            readDirectory(in, doc, *child, depth + 1);
        }
        else
        {
            in.skip(4);
            const int64_t position = in.position();
            ZEQ1MultiInfo multi;
            if (!readLegacyMulti(in.stream(), multi, true))
                return; // the rest of the directory cannot be found
            tinyxml2::XMLElement* child = doc.NewElement(escapeLegacySampleName(multi.name).c_str());
            child->SetAttribute("Offset", position);
            node.InsertEndChild(child);
        }
    }
}

// base joined with p; base itself for an empty p.
Path under(const Path& base, const Path& p)
{
    return p.isEmpty() ? base : base.child(p);
}

// The components of p spelled as the tree keeps them; a name as the bank stored it ("Soft?") finds
// its node as well as the listed one ("Softquestion").
void splitComponents(const Path& p, std::vector<std::string>& out)
{
    std::vector<String> parts;
    p.split('/', parts);
    for (const String& part : parts)
        if (!part.isEmpty())
            out.push_back(escapeLegacySampleName(part).toStdString());
}

// A name that no path can address on its own: it would list as its folder, or as the folder's parent.
bool unaddressable(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

} // namespace

Zeq1Volume::Zeq1Volume(const Path& bankPath)
    : Volume(bankPath.fileName(), bankPath, VolumeKind::DiskImage, 0, 0, 0, false)
{
    displayName = bankPath.fileNameWithoutExtension();
    programTree.InsertEndChild(programTree.NewElement("Programs"));

    std::unique_ptr<InputStream> stream(bankPath.createInputStream());
    if (!stream)
        return;
    BigEndianReader in(*stream);
    if (!readMagic(in))
        return;
    if (const char* title = knownBankTitle(in.length()))
        displayName = title;
    valid = 1;
    contentsRead = false;
    errorText = String("");
    readHeader(in);
    stream.reset();
    if (formatVersion < 0)
    {
        // No version of the format is negative: the header is damaged, and its offsets mean nothing.
        valid = 0;
        // The number first: a file name may itself hold a "%1".
        errorText = String("The sound bank has format version %1; only versions 0 to 3 can be read: '%2'")
                        .arg(static_cast<int>(formatVersion))
                        .arg(bankPath);
        return;
    }

    if (formatVersion < 3)
    {
        readContents(*this, bankPath);
        return;
    }
    // One bank over numbered files: the first file's volume serves them all.
    const String stem = bankPath.fileNameWithoutExtension();
    const String base = stem.length() > 0 ? stem.left(stem.length() - 1) : stem;
    Volume* first = VFSHolder::instance()->findVolumeByName(base + String("1.dat"));
    if (auto* firstBank = dynamic_cast<Zeq1Volume*>(first); firstBank != nullptr && firstBank != this)
    {
        readContents(*firstBank, bankPath);
        valid = 0;
        return;
    }
    readContents(*this, bankPath);
    displayName = base;
}

Zeq1Volume::~Zeq1Volume() = default;

bool Zeq1Volume::readHeader(BigEndianReader& in)
{
    in.skip(4);
    formatVersion = in.int32();
    if (formatVersion < 0 || formatVersion > 3)
        return false;
    const bool wide = formatVersion >= 2;
    directoryOffset = wide ? in.int64() : in.int32();
    sampleDataBase = wide ? in.int64() : in.int32();
    sampleTableOffset = wide ? in.int64() : in.int32();
    in.skip(128);
    return true;
}

void Zeq1Volume::readContents(Zeq1Volume& volume, const Path& bankPath)
{
    std::unique_ptr<InputStream> stream(bankPath.createInputStream());
    if (!stream)
        return;
    BigEndianReader in(*stream);
    if (!readMagic(in))
        return;
    // The header of this file: a split bank's later files carry their own offsets.
    Zeq1Volume header(Path(""), 0);
    if (!header.readHeader(in))
        return;

    if (header.formatVersion < 3 && in.seek(header.directoryOffset))
        if (tinyxml2::XMLElement* root = volume.programTree.FirstChildElement("Programs"))
            readDirectory(in, volume.programTree, *root, 0);

    if (in.seek(header.sampleTableOffset))
    {
        const int32_t count = in.int32();
        for (int32_t i = 0; i < count && !in.atEnd(); ++i)
        {
            in.skip(10);
            const String name = escapeLegacySampleName(in.lengthPrefixedText(64));
            in.skip(66);
            const int64_t offset = header.formatVersion >= 2 ? in.int64() : in.int32();
            if (header.formatVersion == 1)
                in.skip(220);
            // Both read from the file: a sum past 64 bits names no place in it.
            int64_t at = 0;
            if (__builtin_add_overflow(offset, header.sampleDataBase, &at))
                continue;
            std::lock_guard<std::mutex> guard(volume.sampleLock);
            volume.sampleMap[name] = SampleLocation{bankPath, at};
        }
    }
    volume.contentsRead = true;
}

// A bare record for reading another file's header.
Zeq1Volume::Zeq1Volume(const Path& bankPath, int)
    : Volume(bankPath.fileName(), bankPath, VolumeKind::DiskImage, 0, 0, 0, false)
{
}

bool Zeq1Volume::findSample(const String& name, SampleLocation& out) const
{
    std::lock_guard<std::mutex> guard(sampleLock);
    const auto it = sampleMap.find(name);
    if (it == sampleMap.end())
        return false;
    out = it->second;
    return true;
}

std::vector<String> Zeq1Volume::sampleNames() const
{
    std::lock_guard<std::mutex> guard(sampleLock);
    std::vector<String> names;
    for (const auto& [name, location] : sampleMap)
        names.push_back(name);
    return names;
}

tinyxml2::XMLElement* Zeq1Volume::findNode(const Path& p)
{
    tinyxml2::XMLElement* node = programTree.FirstChildElement("Programs");
    std::vector<std::string> components;
    splitComponents(p, components);
    for (const std::string& component : components)
    {
        if (node == nullptr)
            return nullptr;
        node = node->FirstChildElement(component.c_str());
    }
    return node;
}

Path Zeq1Volume::programsPath(const Path& p) const
{
    Path folder = path.parent();
    if (folder.isEmpty())
        return Path();
    folder.appendComponent(Path(displayName + String(" Presets\\Presets")));
    folder.canonical(true);
    Path joined = under(folder, p);
    joined.canonical(true);
    // A ".." must not lead out of the bank's programs.
    const std::string_view base = folder.view();
    const std::string_view inside = joined.view();
    if (inside.substr(0, base.size()) != base ||
        (inside.size() > base.size() && inside[base.size()] != '/' && base.back() != '/'))
        return Path();
    return joined;
}

void Zeq1Volume::list(const Path& p, std::vector<Path>& out)
{
    const Path root = under(rootPath(), p);
    if (formatVersion >= 3)
    {
        const Path folder = programsPath(p);
        if (folder.isEmpty())
            return;
        std::vector<Path> entries;
        folder.list(entries);
        for (const Path& entry : entries)
            out.push_back(root.child(entry.fileName()));
        return;
    }
    tinyxml2::XMLElement* node = findNode(p);
    if (node == nullptr)
        return;
    for (tinyxml2::XMLElement* child = node->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        if (unaddressable(child->Name()))
            continue;
        out.push_back(root.child(Path(child->Name())));
    }
}

PathInfo Zeq1Volume::info(const Path& p)
{
    SampleLocation ignored;
    if (formatVersion >= 3)
    {
        const Path mapped = programsPath(p);
        if (!mapped.isEmpty())
        {
            const PathInfo own = mapped.info();
            if (own.exists)
                return PathInfo{true, own.isFolder, own.isFile, false};
        }
        const bool sample = findSample(p.fileName(), ignored);
        return PathInfo{sample, false, sample, false};
    }
    if (tinyxml2::XMLElement* node = findNode(p))
    {
        const bool folder = node->FirstChildElement() != nullptr;
        return PathInfo{true, folder, !folder, false};
    }
    if (findSample(p.fileName(), ignored))
        return PathInfo{true, false, true, false};
    return PathInfo{};
}

InputStream* Zeq1Volume::createInputStream(const Path&)
{
    return nullptr;
}

OutputStream* Zeq1Volume::createOutputStream(const Path&, bool)
{
    return nullptr;
}

bool Zeq1Volume::createFolder(const Path&, bool)
{
    return false;
}

bool Zeq1Volume::deleteFile(const Path&, bool)
{
    return false;
}

SampleReader* Zeq1Volume::openSampleReader(const Path& p)
{
    SampleLocation location;
    const String name = p.fileName();
    if (!findSample(name, location))
        return nullptr;
    InputStream* stream = location.bankFile.createInputStream();
    if (stream == nullptr)
        return nullptr;
    try
    {
        // The reader owns the stream, also when it refuses the header.
        return new Zeq1SampleReader(name, stream, location.offset, true);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

Element* Zeq1Volume::loadElement(const Path& p, bool streaming, ElementLoadListener* listener)
{
    const Path sampleBase = rootPath();
    std::unique_ptr<InputStream> stream;
    if (formatVersion >= 3)
    {
        const Path file = programsPath(p);
        if (file.isEmpty())
            return nullptr;
        stream.reset(file.createInputStream());
    }
    else
    {
        tinyxml2::XMLElement* node = findNode(p);
        if (node == nullptr)
            return nullptr;
        int64_t offset = -1;
        if (node->QueryInt64Attribute("Offset", &offset) != tinyxml2::XML_SUCCESS || offset < 0)
            return nullptr;
        stream.reset(path.createInputStream());
        if (stream && !stream->setPosition(offset))
            return nullptr;
    }
    if (!stream)
        return nullptr;
    try
    {
        Program* program = buildProgramFromLegacyMulti(p, *stream, streaming, formatVersion, sampleBase, listener);
        if (program != nullptr)
            program->setPath(under(rootPath(), p));
        return program;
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

bool Zeq1VolumeCreator::canMount(const Path& path)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return false;
    BigEndianReader in(*stream);
    if (!readMagic(in))
        return false;
    in.skip(4);
    const int32_t version = in.int32();
    return version >= 0 && version < 4;
}

Volume* Zeq1VolumeCreator::mount(const Path& path, uint8_t)
{
    return new Zeq1Volume(path);
}

} // namespace zeq
