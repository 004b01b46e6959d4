#pragma once

#include "utils/files/Volume.h"

#include <tinyxml2.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace zeq
{

class BigEndianReader;

// A legacy single-file sound bank (".dat", magic "GliM" or "ZEQ ") as a read-only volume: its
// folders and multis are listed by path, a multi loads as a Program and a sample opens by name.
// Banks of version 3 keep their multis as files in "<name> Presets/Presets" beside the bank and
// spread their samples over numbered files, all served by the volume of the first file.
class Zeq1Volume : public Volume
{
public:
    explicit Zeq1Volume(const Path& bankPath);
    ~Zeq1Volume() override;

    void list(const Path& p, std::vector<Path>& out) override;
    PathInfo info(const Path& p) override;
    InputStream* createInputStream(const Path& p) override;
    OutputStream* createOutputStream(const Path& p, bool append) override;
    bool createFolder(const Path& p, bool flag) override;
    bool deleteFile(const Path& p, bool recursive) override;
    SampleReader* openSampleReader(const Path& p) override;
    Element* loadElement(const Path& p, bool streaming, ElementLoadListener* listener) override;

    // Reads one bank file's directory and sample table into volume (this one, or the volume of a
    // split bank's first file).
    static void readContents(Zeq1Volume& volume, const Path& bankPath);
    // The header after the magic; false for a version above 3 or below 0 (a damaged header).
    bool readHeader(BigEndianReader& in);

    struct SampleLocation
    {
        Path bankFile;
        int64_t offset = 0;
    };
    // The location of a sample by its (escaped) name.
    bool findSample(const String& name, SampleLocation& out) const;
    std::vector<String> sampleNames() const;
    // The host file of a program of a version-3 bank; empty for older banks, whose programs live
    // inside the bank file, and for a path that leads out of the programs folder.
    Path programFile(const Path& p) const { return formatVersion >= 3 ? programsPath(p) : Path(); }

    int32_t formatVersion = 0;
    int64_t directoryOffset = 0;
    int64_t sampleDataBase = 0;
    int64_t sampleTableOffset = 0;
    bool contentsRead = false;

private:
    // A bare record for reading the header of another file of the bank.
    Zeq1Volume(const Path& bankPath, int);

    tinyxml2::XMLElement* findNode(const Path& p);
    // The version-3 programs folder joined with p; empty when p climbs out of it.
    Path programsPath(const Path& p) const;

    tinyxml2::XMLDocument programTree;
    mutable std::mutex sampleLock;
    std::map<String, SampleLocation> sampleMap;
};

// Recognises legacy bank files; bank volumes are created by the Tollic bank reader, so this creator
// is not registered with the volume table.
class Zeq1VolumeCreator : public VolumeCreator
{
public:
    bool canMount(const Path& path) override;
    Volume* mount(const Path& path, uint8_t option) override;
};

} // namespace zeq
