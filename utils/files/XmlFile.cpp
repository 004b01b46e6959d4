/*
 * Connects tinyxml2 documents to files named by a Path, wrapping the path's stream in an adapter
 * for the XML helpers to read or print through.
 */
#include "utils/files/XmlFile.h"

#include "utils/xml/JuceStreams.h"
#include "utils/xml/XmlHelpers.h"

namespace zeq
{

bool loadXmlDocument(tinyxml2::XMLDocument& doc, const Path& path)
{
    InputStream* in = path.createInputStream();
    if (in == nullptr)
        return false;
    JuceInputStream adapter(in, true);
    return parseXmlFromStream(doc, &adapter);
}

bool saveXmlDocument(const tinyxml2::XMLDocument& doc, const Path& path)
{
    OutputStream* out = path.createOutputStream(false);
    if (out == nullptr)
        return false;
    bool ok = false;
    {
        JuceOutputStream adapter(out);
        ok = writeXmlDocument(doc, &adapter);
        // Flushing comes before the empty write below, so bytes still buffered can affect the
        // result.
        adapter.flush();
        // An empty write reports a failure that happened while the buffer drained.
        ok = out->write(nullptr, 0) && ok;
    }
    return ok;
}

} // namespace zeq
