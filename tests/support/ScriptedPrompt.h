#pragma once

#include "engine/samples/SamplePrompt.h"

#include <string>
#include <vector>

namespace zeqtest
{

// A sample prompt that answers as the test says and records what it was asked: "title|message",
// or the title alone for a folder choice, which takes the next of folders (declined when none
// is left).
class ScriptedPrompt : public zeq::SamplePrompt
{
public:
    bool askOkCancel(const zeq::String& title, const zeq::String& message) override
    {
        questions.push_back(std::string(title.c_str()) + "|" + message.c_str());
        return ok;
    }
    bool chooseFolder(const zeq::String& title, const zeq::Path&, zeq::Path& chosen) override
    {
        questions.push_back(std::string(title.c_str()));
        if (folders.empty())
            return false;
        chosen = zeq::Path(folders.front().c_str());
        folders.erase(folders.begin());
        return true;
    }
    void showWarning(const zeq::String& title, const zeq::String& message) override
    {
        questions.push_back(std::string(title.c_str()) + "|" + message.c_str());
    }

    bool ok = true;
    std::vector<std::string> folders;
    std::vector<std::string> questions;
};

} // namespace zeqtest
