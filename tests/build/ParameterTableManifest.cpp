// Writes what the engine's parameter tables gave this program: every registered parameter with
// its id, and for every element type the registry can create its parameters (id and name, in
// the element's order) and the XML a fresh element of that type saves. The build links this
// program twice from the same module objects in opposite orders; the two manifests must be
// equal, while the order of the table entries in the program (written apart) differs.
//
// It also fails when creating an element registers a parameter: every table must be there
// before the first element exists.
//
//   zeq_parameter_table_manifest <manifest file> <entry order file>
#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/savrin/SavrinProcessor.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "engine/yelmor/YelmorProcessor.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" const zeq::ParameterTableEntry __start_zeq_parameter_tables[];
extern "C" const zeq::ParameterTableEntry __stop_zeq_parameter_tables[];

using namespace zeq;

namespace
{

std::string str(const String& s)
{
    return s.isNull() ? std::string("(null)") : std::string(s.toStdString());
}

const char* kindName(ParameterKind kind)
{
    switch (kind)
    {
    case FloatKind:
        return "float";
    case IntKind:
        return "int";
    case BoolKind:
        return "bool";
    case StringKind:
        return "string";
    case NameOnlyKind:
        return "name";
    default:
        return "unknown";
    }
}

// The hidden rows of the type table: getTypes leaves them out, so they are asked for by key.
const char* const hiddenKeys[] = {"ARP4023",       "ControlSignalMapper", "Dimension",
                                  "Groove",        "Metronome",           "PartsGroup",
                                  "SamplePlayback", "SamplingUnit",       "SequenceableManager",
                                  "SequencerTrack", "StepSequencer",      "StepSequencerEnvelope"};

// The legacy keys: each creates its current key's class, some with settings of their own.
const char* const legacyKeys[] = {"LfoEnvelope", "AHDSR",          "Generator",      "GranularPlayer",
                                  "Flanger2",    "Chorus2",        "Parametric",     "EQ",
                                  "PlusCombFilter", "MinusCombFilter", "LPFBiQuad",  "HPFBiQuad",
                                  "BandBiQuad",  "AnalogDrive",    "MildDrive",      "StrongDrive",
                                  "RotarySpeaker", "RotarySimple", "FilteredDelay",  "Leslie"};

struct Run
{
    std::ostream& out;
    unsigned tablesAtLoad;
    int faults = 0;

    void fault(const std::string& what)
    {
        std::cerr << "fault: " << what << "\n";
        ++faults;
    }

    // One element: its parameters in its own order, then its saved XML.
    void describe(const std::string& label, Element* element)
    {
        std::unique_ptr<Element> owned(element);
        if (!owned)
        {
            out << "type " << label << " creates nothing\n";
            return;
        }
        const unsigned count = ParameterRegistry::instance().getCount();
        if (count != tablesAtLoad)
            fault(label + " registered " + std::to_string(count - tablesAtLoad) +
                  " parameters after load");
        out << "type " << label << " " << str(owned->getTypeName()) << "\n";
        for (unsigned i = 0; i < owned->getParameterCount(); ++i)
        {
            ParameterInfoBase* p = owned->getParameterAt(i);
            if (p == nullptr)
                continue;
            const unsigned id = p->getId();
            if (id == 0 || id > tablesAtLoad || !ParameterRegistry::instance().contains(id))
                fault(label + " holds parameter " + str(p->getDescription().name) + " with id " +
                      std::to_string(id) + ", which no table registered at load");
            out << "  " << id << " " << str(p->getDescription().name) << "\n";
        }
        XmlSaveContext save;
        std::vector<char> text;
        owned->toXmlText(text, save);
        out << "  xml " << std::string(text.begin(), text.end()) << "\n";
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Before anything of this program asks for a table or makes an element.
    const unsigned atLoad = ParameterRegistry::instance().getCount();
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " <manifest file> <entry order file>\n";
        return 2;
    }
    std::ofstream manifest(argv[1]);
    std::ofstream entries(argv[2]);
    if (!manifest || !entries)
    {
        std::cerr << "cannot write the output files\n";
        return 2;
    }

    for (const ParameterTableEntry* e = __start_zeq_parameter_tables; e != __stop_zeq_parameter_tables; ++e)
        entries << static_cast<unsigned>(e->order) << "." << e->rank << "\n";

    Run run{manifest, atLoad};
    if (atLoad == 0)
        run.fault("no parameter was registered at load");
    // Asking for the tables again changes nothing once the library has loaded.
    registerParameterTables();
    if (ParameterRegistry::instance().getCount() != atLoad)
        run.fault("a second registerParameterTables registered parameters");

    const ParameterRegistry& parameters = ParameterRegistry::instance();
    manifest << "parameters " << atLoad << "\n";
    for (unsigned id = 1; id <= atLoad; ++id)
        manifest << "parameter " << id << " " << kindName(parameters.getKind(id)) << " "
                 << str(parameters.getName(id)) << " / " << str(parameters.getDisplayName(id)) << "\n";

    ElementRegistry& registry = ElementRegistry::instance();
    registry.registerEffects();
    std::set<std::string> keys;
    for (int category = CategoryFX; category <= CategoryOther; ++category)
    {
        std::vector<ElementTypeInfo> list;
        registry.getTypes(category, list);
        for (const ElementTypeInfo& info : list)
            keys.insert(str(info.key));
    }
    for (const char* key : hiddenKeys)
        if (registry.contains(String(key)))
            keys.insert(key);
    for (const char* key : legacyKeys)
        if (registry.contains(String(key)))
            keys.insert(key);
    manifest << "types " << keys.size() << "\n";
    if (keys.size() < 100)
        run.fault("the registry creates only " + std::to_string(keys.size()) + " types");
    for (const std::string& key : keys)
        run.describe(key, registry.create(String(key.c_str())));

    // The tape processors are registered by their products, not by the engine.
    run.describe("(Wendrel)", new WendrelProcessor());
    run.describe("(Omblix)", new OmblixProcessor());
    run.describe("(Yelmor)", new YelmorProcessor());
    run.describe("(Savrin)", new SavrinProcessor());

    manifest.close();
    entries.close();
    if (!manifest || !entries)
    {
        std::cerr << "writing the output files failed\n";
        return 2;
    }
    std::cout << atLoad << " parameters at load, " << keys.size() << " types, " << run.faults << " faults\n";
    return run.faults == 0 ? 0 : 1;
}
