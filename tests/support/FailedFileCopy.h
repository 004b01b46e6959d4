#pragma once

// Makes the engine fail to copy a referenced file beside a saved document: the target folder is
// a plain file. Returns the message of the warning the engine then gives.

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "utils/files/Path.h"

#include <juce_core/juce_core.h>

#include <string>

namespace zeq::test
{

inline std::string provokeFailedFileCopy(const juce::File& folder)
{
    const juce::File sample = folder.getChildFile("b.wav");
    const juce::File blocker = folder.getChildFile("blocker");
    sample.replaceWithText("sample");
    blocker.replaceWithText("a file where the target folder should be");
    XmlSaveContext save;
    save.processReferencedFiles = true;
    save.targetFolder = Path(blocker.getFullPathName().toRawUTF8());
    Element::storeReferencedPath(Path(sample.getFullPathName().toRawUTF8()), save);
    return "Couldn't save the file '" + blocker.getFullPathName().toStdString() + "/b.wav'";
}

} // namespace zeq::test
