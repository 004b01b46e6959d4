// Step patterns read from arbitrary XML text: a read never grows a track past what a track may
// hold or a pattern past its track bound, every value it leaves is finite, fill-event counts stay
// within 1..10, and what it leaves is written, read back and written again as the same text
// (numbers are written with six decimals, so the second writing is the one to compare).
#include "engine/eventprocessors/sequencer/StepSequencerPattern.h"
#include "support/FuzzSeeds.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"pattern.xml",
          R"(<Pattern name="A" numSteps="16" resolution="16T"><Track CurrentNumSteps="16">)"
          R"(<Step State="1" Velocity="0.500000" id="3"/><Step State="1" NumFillEvents="2" Semi="0 7" )"
          R"(Length="1.000000 0.5" TimeShift="-0.250000"/></Track><Track CurrentNumSteps="8"/></Pattern>)"},
         {"ids.xml", R"(<Pattern><Track CurrentNumSteps="40"><Step id="-3" State="1"/><Step id="127"/>)"
                     R"(<Step id="99999999"/><Step State="1" Pan="x 1e400"/></Track></Pattern>)"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zeq::stepseq;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS)
        return 0;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (root == nullptr)
        return 0;
    Pattern p(16, 2);
    p.readXml(*root);
    if (p.getNumTracks() > Pattern::maxReadTracks)
        std::abort();
    for (int t = 0; t < p.getNumTracks(); ++t)
    {
        const Track& track = *p.getTrack(t);
        if (track.getCapacity() > Track::maxReadSteps || track.getCurrentNumSteps() > track.getCapacity() ||
            track.getCurrentNumSteps() < 0)
            std::abort();
        for (int i = 0; i < track.getCapacity(); ++i)
        {
            const Step& s = track.getStep(i);
            if (s.getNumFillEvents() < 1 || s.getNumFillEvents() > Step::maxFillEvents)
                std::abort();
            for (int a = 0; a < Step::numAttributes; ++a)
                for (int k = 0; k < s.getNumFillEvents(); ++k)
                    if (!std::isfinite(s.getAttribute(a, k)))
                        std::abort();
        }
        for (int i = -3; i < track.getCapacity() + 3; ++i)
            if (!std::isfinite(track.getEffectiveTimeShift(i)))
                std::abort();
    }
    auto text = [](const Pattern& pattern)
    {
        tinyxml2::XMLDocument out;
        tinyxml2::XMLElement* holder = out.NewElement("Holder");
        out.InsertEndChild(holder);
        pattern.writeXml(*holder);
        tinyxml2::XMLPrinter printer;
        out.Print(&printer);
        return std::string(printer.CStr());
    };
    const std::string first = text(p);
    tinyxml2::XMLDocument again;
    if (again.Parse(first.c_str()) != tinyxml2::XML_SUCCESS)
        std::abort();
    Pattern back(Track::maxReadSteps, p.getNumTracks());
    back.readXml(*again.FirstChildElement()->FirstChildElement("Pattern"));
    tinyxml2::XMLDocument third;
    if (third.Parse(text(back).c_str()) != tinyxml2::XML_SUCCESS)
        std::abort();
    Pattern last(Track::maxReadSteps, p.getNumTracks());
    last.readXml(*third.FirstChildElement()->FirstChildElement("Pattern"));
    if (text(last) != text(back))
        std::abort();
    return 0;
}
