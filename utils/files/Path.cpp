/*
 * Treats a path as text and passes work on real files to the volume that owns it. Most text
 * operations only cut or join around '/', '.' and '$'; canonical with keepRoot and relativeTo also
 * consult volumes. A storage operation asks VFSHolder for the owner, cuts the owner's root off
 * with pathInVolume and forwards the rest; with no owner it gives null, false or default facts,
 * apart from the bare "$". Linked folders are followed only where resolveLinks is called, as in
 * relativeTo and realLocation. Temporary names are tested on the host directly.
 */
#include "utils/files/Path.h"

#include "utils/files/OutOfMemoryNotice.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"
#include "utils/xml/JuceStreams.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace zeq
{

namespace
{

constexpr std::string_view::size_type npos = std::string_view::npos;

// Links to links stop here, so a link that leads back into itself cannot resolve forever.
constexpr int maxLinkDepth = 32;

// Stores the text as it stands, without the backslash rewriting of the public constructors, so it
// suits pieces cut from an existing Path.
Path makePath(std::string_view text)
{
    Path p;
    static_cast<String&>(p) = String(text);
    return p;
}

std::string withSlashes(const char* text)
{
    std::string s(text);
    for (auto& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

bool endsWithSlash(std::string_view v)
{
    return !v.empty() && v.back() == '/';
}

std::string_view withoutOneTrailingSlash(std::string_view v)
{
    if (endsWithSlash(v))
        v.remove_suffix(1);
    return v;
}

// Keeps empty parts: "/a" gives "" and "a", and an empty text gives one empty part, so the result
// is never empty. The parts are views into v, whose text must outlive them.
std::vector<std::string_view> splitComponents(std::string_view v)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t pos = v.find('/', start);
        if (pos == npos)
        {
            parts.push_back(v.substr(start));
            return parts;
        }
        parts.push_back(v.substr(start, pos - start));
        start = pos + 1;
    }
}

const String& sharedEmptyString()
{
    static const String empty("");
    return empty;
}

} // namespace

Path::Path(const char* text)
{
    // Assigning through String& sets just the text; a null pointer skips it and leaves the Path in
    // its default state.
    if (text != nullptr)
        static_cast<String&>(*this) = String(withSlashes(text));
}

Path::Path(const String& text)
{
    std::string s(text.view());
    for (auto& c : s)
        if (c == '\\')
            c = '/';
    static_cast<String&>(*this) = String(s);
}

// --- text operations -----------------------------------------------------------------------------

Path Path::fileName() const
{
    const std::string_view v = view();
    const size_t slash = v.rfind('/');
    // "a/b" gives "b" and "a/" gives an empty name. A lone "/" is excluded by the size test and
    // comes back whole at the end.
    if (slash != npos && v.size() > 1)
    {
        if (slash == v.size() - 1)
            return Path();
        return makePath(v.substr(slash + 1));
    }
    // Reached when there is no usable slash: the volume "$Lib" is named "Lib", and a plain "b.wav"
    // is returned unchanged.
    const size_t dollar = v.rfind('$');
    if (dollar != npos)
        return makePath(v.substr(dollar + 1));
    return *this;
}

Path Path::lastComponent() const
{
    const std::string_view v = view();
    if (v.size() >= 2)
    {
        // Starting before the last character skips a trailing slash but keeps it in the result:
        // "a/b/" gives "b/", where fileName gives an empty Path.
        const size_t slash = v.rfind('/', v.size() - 2);
        if (slash != npos)
            return makePath(v.substr(slash + 1));
    }
    return *this;
}

Path Path::fileNameWithoutExtension() const
{
    const Path name = fileName();
    const std::string_view v = name.view();
    // Only the last dot counts: "a.tar.gz" becomes "a.tar".
    const size_t dot = v.rfind('.');
    if (dot == npos)
        return name;
    return makePath(v.substr(0, dot));
}

String Path::extension() const
{
    const Path name = fileName();
    const std::string_view v = name.view();
    const size_t dot = v.rfind('.');
    if (dot == npos || dot == 0)
        return sharedEmptyString();
    return String(v.substr(dot));
}

Path Path::removeExtension() const
{
    const std::string_view v = view();
    const size_t dot = v.rfind('.');
    const size_t slash = v.rfind('/');
    // The dot must lie after the last slash, or "a.b/c" would be cut inside its folder name to
    // "a".
    if (dot != npos && (slash == npos || dot > slash))
        return makePath(v.substr(0, dot));
    return *this;
}

// Ignores one trailing slash, so "a/b/" and "a/b" both give "a". A single relative name has no
// parent and gives a default Path. The parent of "/" is "/" again, so a loop that climbs must test
// for that and not just for an empty result.
Path Path::parent() const
{
    std::string_view v = view();
    if (v.size() > 1 && v.back() == '/')
        v = v.substr(0, v.rfind('/'));
    const size_t slash = v.rfind('/');
    if (slash == npos)
        return Path();
    if (slash == 0)
        return Path("/");
    return makePath(v.substr(0, slash));
}

String Path::volumeName() const
{
    std::string_view v = view();
    if (!v.empty() && v.front() == '$')
        v.remove_prefix(1);
    // Without a slash, find gives npos and the whole rest is the name. "$Lib/x" gives "Lib",
    // "C:/x" gives "C:" and "/x" gives an empty name.
    return String(v.substr(0, v.find('/')));
}

bool Path::isAbsolute() const noexcept
{
    const std::string_view v = view();
    if (v.empty())
        return false;
    const auto c = (unsigned char)v[0];
    // The drive letter and colon are enough; no slash has to follow.
    if (v.size() >= 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && v[1] == ':')
        return true;
    return c == '/' || c == '$';
}

bool Path::isSingleComponent() const noexcept
{
    return view().find('/') == npos;
}

Path Path::withoutTrailingSeparator()
{
    const std::string_view v = view();
    if (v.size() > 1 && v.back() == '/')
        static_cast<String&>(*this) = String(v.substr(0, v.size() - 1));
    return *this;
}

// Joins with a single '/' when at most one side brings its own: "a/" with "/b" gives "a/b". An
// empty side still gets a separator, so "" with "b" gives "/b", and "a" with "" gives "a/". The
// text is built apart because other may be this same Path.
Path& Path::appendComponent(const Path& other)
{
    const std::string_view me = view();
    const std::string_view o = other.view();
    std::string result(me);
    if (!me.empty() && me.back() == '/' && !o.empty() && o.front() == '/')
    {
        result.pop_back();
        result.append(o);
    }
    else if ((!me.empty() && me.back() == '/') || (!o.empty() && o.front() == '/'))
        result.append(o);
    else
    {
        result.push_back('/');
        result.append(o);
    }
    static_cast<String&>(*this) = String(result);
    return *this;
}

Path Path::child(const Path& other) const
{
    Path copy(*this);
    copy.appendComponent(other);
    return copy;
}

Path Path::joined(const String& name) const
{
    std::string s(view());
    s.push_back('/');
    s.append(name.view());
    return makePath(s);
}

bool Path::operator==(const Path& other) const noexcept
{
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    // "a/" equals "a", but "a//" does not, since one slash is removed per side.
    return withoutOneTrailingSlash(view()) == withoutOneTrailingSlash(other.view());
}

// Rebuilds the text component by component behind a fixed prefix of start characters. For
// "a/b/../c" the result grows to "a/b", shrinks to "a" and ends as "a/c". Without keepRoot the
// prefix is empty and a leading '/' is lost: "/a" becomes "a", the form wanted for paths inside a
// volume.
Path& Path::canonical(bool keepRoot)
{
    const std::string_view v = view();
    size_t start = 0;
    if (keepRoot)
    {
        // The minimum guards against a path shorter than its owner's root. The slash after the
        // root joins the prefix, so that ".." cannot remove it.
        if (Volume* owner = volume())
            start = juce::jmin<size_t>(owner->rootPath().length(), v.size());
        if (v.size() > start && v[start] == '/')
            ++start;
    }

    std::string result(v.substr(0, start));
    for (const std::string_view component : splitComponents(v.substr(start)))
    {
        if (component == ".")
            continue;
        if (component == "..")
        {
            const bool endsWithDots =
                result.size() >= 2 && std::string_view(result).substr(result.size() - 2) == "..";
            if (!result.empty() && !endsWithDots)
            {
                const size_t slash = result.rfind('/');
                // Clamping to start stops ".." at the kept root: "/a/../../b" gives "/b".
                result.resize(slash == std::string::npos || slash < start ? start : slash);
            }
            else
            {
                // With nothing left to remove, ".." is kept, so a relative "../../a" comes through
                // unchanged.
                if (result.size() > start)
                    result.push_back('/');
                result.append("..");
            }
            continue;
        }
        if (result.size() > start)
            result.push_back('/');
        result.append(component);
    }
    static_cast<String&>(*this) = String(result);
    return *this;
}

// Counts the leading components both paths share, climbs with "../" from the base's folder, then
// adds the rest of the target. From the folder "C:/a/c" to "C:/a/b/f.wav" two are shared, one
// climb is needed, and the result is "./../b/f.wav". Links are resolved first, so two routes to
// one place compare alike.
bool Path::relativeTo(const Path& base)
{
    Path target = resolveLinks();
    Path from = base.resolveLinks();
    target.withoutTrailingSeparator();
    from.withoutTrailingSeparator();
    const auto a = splitComponents(target.view());
    const auto b = splitComponents(from.view());

    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // One shared component may be no more than the drive, or the empty part before a leading '/'.
    // That is accepted only for a target of at most two components, such as "C:/x".
    if (i == 0 || (i == 1 && a.size() > 2))
        return false;

    // A base that is not a folder, or does not exist, counts as a file: its own name is not a
    // level to climb out of.
    size_t up = b.size();
    if (!base.info().isFolder)
        --up;

    Path result("./");
    for (size_t n = i; n < up; ++n)
        result.appendComponent(Path("../"));
    for (size_t n = i; n < a.size(); ++n)
        result.appendComponent(makePath(a[n]));
    *this = result;
    return true;
}

// --- volume resolution ---------------------------------------------------------------------------

Volume* Path::volume() const
{
    return VFSHolder::instance()->findVolume(*this);
}

Path Path::pathInVolume() const
{
    if (Volume* owner = volume())
        return pathInVolume(*owner);
    return *this;
}

// Cuts by length without comparing the text, so owner must be the volume this path belongs to. For
// the root "$Lib", "$Lib/a" gives "a" and "$Lib" itself gives an empty path.
Path Path::pathInVolume(const Volume& owner) const
{
    std::string_view v = view();
    const size_t n = juce::jmin<size_t>(owner.rootPath().length(), v.size());
    v.remove_prefix(n);
    if (!v.empty() && v.front() == '/')
        v.remove_prefix(1);
    return makePath(v);
}

Path& Path::stripVolumePrefix()
{
    if (view().starts_with('$'))
    {
        Volume* owner = volume();
        if (owner != nullptr && owner->kind == VolumeKind::HostDrive)
            static_cast<String&>(*this) = String(view().substr(1));
    }
    return *this;
}

Path Path::resolveLinks() const
{
    Path current(*this);
    for (int depth = 0; depth < maxLinkDepth; ++depth)
    {
        Volume* owner = current.volume();
        if (owner == nullptr || owner->kind != VolumeKind::LinkedFolder)
            return current;
        // One link is replaced per turn, and its target may lie on another linked folder. At the
        // depth limit the path reached so far is returned, still unresolved.
        current = owner->path.child(current.pathInVolume(*owner));
    }
    return current;
}

std::string Path::realLocation() const
{
    // The order matters: linked folders are known only to the volumes, symbolic links only to the
    // host. canonical fails for a path that does not exist, and the error_code overload turns that
    // into the fallback instead of an exception.
    const Path host = resolveLinks().toHostPath();
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(std::string(host.view()), error);
    return error ? std::string(host.view()) : real.string();
}

Path Path::toHostPath() const
{
    if (Volume* owner = volume())
        return owner->hostPath(pathInVolume(*owner));
    return *this;
}

// --- operations of the owning volume -------------------------------------------------------------

PathInfo Path::info() const
{
    if (Volume* owner = volume())
        return owner->info(pathInVolume(*owner));
    // The root of all volumes has no owner and is answered here. It reports itself as folder and
    // file at once.
    if (view() == "$")
        return PathInfo{true, true, true, true};
    return PathInfo{};
}

void Path::list(std::vector<Path>& out) const
{
    if (Volume* owner = volume())
    {
        owner->list(pathInVolume(*owner), out);
        return;
    }
    if (view() == "$")
        VFSHolder::instance()->listRootPaths(out);
}

InputStream* Path::createInputStream() const
{
    if (Volume* owner = volume())
        return owner->createInputStream(pathInVolume(*owner));
    return nullptr;
}

OutputStream* Path::createOutputStream(bool append) const
{
    if (Volume* owner = volume())
        return owner->createOutputStream(pathInVolume(*owner), append);
    return nullptr;
}

bool Path::createFolder(bool flag) const
{
    if (Volume* owner = volume())
        return owner->createFolder(pathInVolume(*owner), flag);
    return false;
}

bool Path::deleteFile(bool recursive) const
{
    if (Volume* owner = volume())
        return owner->deleteFile(pathInVolume(*owner), recursive);
    return false;
}

bool Path::renameTo(const Path& dest) const
{
    Volume* owner = volume();
    // Comparing owners also rejects a dest on no volume. Links are not followed, so a linked
    // folder and the volume it leads to count as different.
    if (owner == nullptr || dest.volume() != owner)
        return false;
    return owner->renameFile(pathInVolume(*owner), dest.pathInVolume(*owner));
}

SampleReader* Path::openSampleReader() const
{
    if (Volume* owner = volume())
        return owner->openSampleReader(pathInVolume(*owner));
    return nullptr;
}

Element* Path::loadElement(bool streaming, ElementLoadListener* listener) const
{
    Volume* owner = volume();
    if (owner == nullptr)
        return nullptr;
    // Only a failed allocation is turned into null; other exceptions pass on to the caller.
    try
    {
        return owner->loadElement(pathInVolume(*owner), streaming, listener);
    }
    catch (const std::bad_alloc&)
    {
        postOutOfMemoryNotice();
        return nullptr;
    }
}

juce::Image Path::readImage() const
{
    InputStream* in = createInputStream();
    if (in == nullptr)
        return {};
    JuceInputStream adapter(in, true);
    return juce::ImageFileFormat::loadFrom(adapter);
}

bool Path::copyFileTo(const Path& dest) const
{
    const PathInfo facts = info();
    // isFile alone is not enough, since "$" and the folders of ResourceFS set it together with
    // isFolder.
    if (!facts.exists || !facts.isFile || facts.isFolder)
        return false;
    std::unique_ptr<InputStream> in(createInputStream());
    if (in == nullptr)
        return false;
    std::unique_ptr<OutputStream> out(dest.createOutputStream(false));
    if (out == nullptr)
        return false;

    // An empty source skips the loop and succeeds, with dest opened and nothing written. When a
    // write fails, the part already copied stays in dest.
    bool ok = true;
    if (!in->isExhausted())
    {
        char block[4096];
        for (;;)
        {
            const int n = in->read(block, (int)sizeof(block));
            if (n <= 0)
                break; // a stream that ends early must not spin here
            ok = out->write(block, (size_t)n);
            if (!ok || in->isExhausted())
                break;
        }
    }
    return ok;
}

// --- container files -----------------------------------------------------------------------------

bool Path::isContainerFile() const
{
    return VFSHolder::instance()->canCreateVolume(*this);
}

Volume* Path::createVolume(uint8_t option) const
{
    return VFSHolder::instance()->createVolume(*this, option);
}

// errorText is written exactly when the result is false, so a caller must not read it after true.
bool Path::mountVolumeFromFile(uint8_t option, String& errorText) const
{
    VFSHolder* holder = VFSHolder::instance();
    if (Volume* made = holder->createVolume(*this, option))
    {
        // After a successful mount the volume is not deleted here; a refused one still belongs to
        // this method, and its validity and error text must be read before the delete.
        if (holder->mount(made))
            return true;
        const bool valid = made->isValid();
        if (!valid)
            errorText = !made->errorText.isEmpty()
                            ? made->errorText
                            : String("Unable to mount the Volume from '%1' (Invalid file)").arg(*this);
        delete made;
        return valid;
    }
    errorText = info().exists ? String("Unable to mount the Volume from '%1' (Invalid file)").arg(*this)
                              : String("Unable to mount the Volume from '%1' (File not found)").arg(*this);
    return false;
}

bool Path::mountVolumeFromFile(uint8_t option) const
{
    String ignored;
    return mountVolumeFromFile(option, ignored);
}

// --- temporary files -----------------------------------------------------------------------------

Path Path::tempFolder()
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    return Path(folder.getFullPathName().toRawUTF8());
}

Path Path::uniqueTempFile(const String& prefix, const String& suffix)
{
    // The temporary folder is a host path: test the candidates on the host, so this works before
    // any drive volume is mounted. A folder of that name does not count as taken.
    const Path folder = tempFolder();
    const auto taken = [](const Path& p)
    {
        return juce::File(juce::String::fromUTF8(p.c_str())).existsAsFile();
    };
    // With "temp" and ".wav" the candidates are "temp.wav", "temp 1.wav", "temp 2.wav" and so on.
    // No file is created, so the name is not reserved.
    Path candidate = folder.child(Path(prefix + suffix));
    for (unsigned n = 1; taken(candidate); ++n)
        candidate = folder.child(Path(prefix + String(" %1").arg(n) + suffix));
    return candidate;
}

Path Path::uniqueTempFile(const String& suffix)
{
    return uniqueTempFile(String("temp"), suffix);
}

} // namespace zeq
