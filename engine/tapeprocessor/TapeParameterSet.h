#pragma once

#include "engine/elements/ParameterTables.h"
#include "engine/tapeprocessor/TapeParameterTable.h"

#include <array>
#include <cstddef>
#include <span>

namespace zeq
{

// Stands for the processor P whose rows a set holds.
template <class P> inline constexpr char tapeRowsOf = 0;

// What the rest of the system asks of one product's parameters, made from its table: the name
// and registry id of each row (the ids kept when the table registers), the row a local index
// stands for, the local-index translation and the product's host order. Param is the product's
// enum, one enumerator per row in row order. Built while the program loads (constinit), so its
// answers need no start-up code; the constructor rejects a table that does not hold together.
template <class ParamT, std::size_t N> class TapeParameterSet
{
public:
    using Param = ParamT;
    static constexpr std::size_t count = N;

    template <class P> constexpr explicit TapeParameterSet(const TapeParameterRow<P> (&from)[N])
    {
        if (!isTapeTableConsistent(from))
            throw "the rows' kinds, local indices or host positions do not hold together";
        for (std::size_t i = 0; i < N; ++i)
        {
            names[i] = from[i].name;
            displayNames[i] = from[i].displayName;
            shapes[i] = from[i].shape;
            byLocalIndex[static_cast<std::size_t>(from[i].localIndex)] = static_cast<Param>(i);
            if (from[i].exportIndex > 0)
                byHostPosition[static_cast<std::size_t>(from[i].exportIndex - 1)] = static_cast<Param>(i);
        }
        table = from;
        tableOf = &tapeRowsOf<P>;
    }

    // The rows the set was made from, for the processor whose rows they are (none for another).
    template <class P> std::span<const TapeParameterRow<P>> rows() const noexcept
    {
        if (tableOf != &tapeRowsOf<P>)
            return {};
        return {static_cast<const TapeParameterRow<P>*>(table), N};
    }

    // Registers row i's description and keeps its id (inside the product's table entry).
    void registerRow(std::size_t i) { ids[i] = registerTapeParameter(names[i], displayNames[i], shapes[i]); }
    // All rows in row order: the registry hands out consecutive ids in it.
    void registerRows()
    {
        for (std::size_t i = 0; i < N; ++i)
            registerRow(i);
    }

    // Registry name (and XML attribute); "" outside the table.
    const char* name(Param parameter) const noexcept
    {
        const auto i = static_cast<std::size_t>(parameter);
        return i < N ? names[i] : "";
    }

    // Registry id, the tables registered first; 0 outside the table.
    unsigned id(Param parameter) const noexcept
    {
        const auto i = static_cast<std::size_t>(parameter);
        return i < N ? rowId(i) : 0;
    }
    unsigned rowId(std::size_t row) const noexcept
    {
        registerParameterTables();
        return ids[row];
    }
    // Every row's id in row order, the tables registered first.
    const unsigned* rowIds() const noexcept
    {
        registerParameterTables();
        return ids.data();
    }

    // The row a local index 0..n-1 stands for (not the registration order); the last row outside.
    Param atLocalIndex(std::size_t k) const noexcept
    {
        return k < N ? byLocalIndex[k] : static_cast<Param>(N - 1);
    }

    // Local-index translation: an index in [first, first + n) becomes the id of the row at local
    // index index - first; anything else (and everything when first is 0) is returned unchanged.
    unsigned localIndexToId(unsigned index, unsigned first) const noexcept
    {
        if (first == 0 || index < first || index - first >= N)
            return index;
        return rowId(static_cast<std::size_t>(byLocalIndex[index - first]));
    }

    // The product's host order: element i is the row at host position i + 1 (position 0 is
    // "SyncToHost" where the product has it).
    const std::array<Param, N>& hostOrder() const noexcept { return byHostPosition; }

private:
    std::array<const char*, N> names{};
    std::array<const char*, N> displayNames{};
    std::array<TapeParameterShape, N> shapes{};
    std::array<Param, N> byLocalIndex{};
    std::array<Param, N> byHostPosition{};
    std::array<unsigned, N> ids{};
    const void* table = nullptr;
    const char* tableOf = nullptr;
};

// A product's table entry (ZEQ_PARAMETER_TABLE): registers the set's rows in row order.
template <auto& Set> void registerTapeParameterSet()
{
    Set.registerRows();
}

} // namespace zeq

// The pieces a row list (ROW(name, display, shape, local, host, get, set) per row) is expanded
// with: an enumerator, a count, and, with the processor's `TapeRowsProcessor` in scope, a row.
#define ZEQ_TAPE_ENUMERATOR(name, ...) name,
#define ZEQ_TAPE_ONE(...) +1
#define ZEQ_TAPE_ROW(name, display, shape, local, host, get, set)                                            \
    ::zeq::tapeRow<TapeRowsProcessor, get, set>(#name, display, shape, local, host),

// Defines the set `prefix##Parameters` that ZEQ_TAPE_PARAMETERS declared, made from the rows of
// LIST for the processor P, whose table they are; the rows name P's render state D.
#define ZEQ_TAPE_PARAMETER_SET(prefix, P, LIST)                                                              \
    namespace prefix##Rows                                                                                   \
    {                                                                                                        \
        using TapeRowsProcessor = P;                                                                         \
        using D = P::State;                                                                                  \
        constexpr ::zeq::TapeParameterRow<P> rows[] = {LIST(ZEQ_TAPE_ROW)};                                  \
    }                                                                                                        \
    constinit decltype(prefix##Parameters) prefix##Parameters(prefix##Rows::rows)

// The tape machine's rows, which every product registers together and in this order: the record
// stage at local indices `local`, `local` + 1 (host positions 2, 3), the noise gain at `local` + 2
// (host position `noiseHost`), the playback head and the speed at `local` + 7..11 (host positions
// 9..13), then the transport's depths and rates at `wowLocal` + 0..3, 5, 6 (host positions
// `wowHost` + the same), with the wow depth described by `wowDepth` and the wow rate reaching up
// to `wowRateMaximum` Hz. Used inside a product's row list, where D is its render state.
#define ZEQ_TAPE_MACHINE_ROWS(ROW, local, noiseHost, wowLocal, wowHost, wowDepth, wowRateMaximum)            \
    ROW(MagneticHardness, "Magnetic Hardness", tapePercent(1.0f, 0.0f, 1.0f), local, 2,                      \
        &D::getMagneticHardness, &D::setMagneticHardness)                                                    \
    ROW(Hysteresis, "Magnetic Resistance", tapePercent(0.0f, 0.0f, 1.0f), local + 1, 3, &D::getHysteresis,   \
        &D::setHysteresis)                                                                                   \
    ROW(NoiseGain, "Noise Gain", tapeFloat(-80.0f, -80.0f, -20.0f, Decibels), local + 2, noiseHost,          \
        &D::getNoiseGain, &D::setNoiseGain)                                                                  \
    ROW(Spacing, "", tapePercent(0.0f, 0.0f, 1.0f), local + 7, 9, &D::getSpacing, &D::setSpacing)            \
    ROW(Thickness, "", tapePercent(0.0f, 0.0f, 1.0f), local + 8, 10, &D::getThickness, &D::setThickness)     \
    ROW(Azimuth, "", tapePercent(0.0f, 0.0f, 1.0f), local + 9, 11, &D::getAzimuth, &D::setAzimuth)           \
    ROW(TrackWidthRatio, "Width", tapePercent(0.8f, 0.0f, 1.0f), local + 10, 12, &D::getTrackWidthRatio,     \
        &D::setTrackWidthRatio)                                                                              \
    ROW(Speed, "Tape Speed", tapePercent(1.0f, 0.0f, 1.3f), local + 11, 13, &D::getSpeed, &D::setSpeed)      \
    ROW(WowMod, "Wow Depth", wowDepth, wowLocal, wowHost, &D::getWowMod, &D::setWowMod)                      \
    ROW(WowRate, "Wow Rate", tapeFloat(0.1f, 0.1f, wowRateMaximum, Hertz, TapeMapping::Log), wowLocal + 1,   \
        wowHost + 1, &D::getWowRate, &D::setWowRate)                                                         \
    ROW(FlutterMod, "Flutter Depth", tapePercent(0.0f, 0.0f, 1.0f), wowLocal + 2, wowHost + 2,               \
        &D::getFlutterMod, &D::setFlutterMod)                                                                \
    ROW(FlutterRate, "Flutter Rate", tapeFloat(5.0f, 5.0f, 100.0f, Hertz, TapeMapping::Log), wowLocal + 3,   \
        wowHost + 3, &D::getFlutterRate, &D::setFlutterRate)                                                 \
    ROW(NoiseMod, "Random Depth", tapePercent(0.0f, 0.0f, 1.0f), wowLocal + 5, wowHost + 5, &D::getNoiseMod, \
        &D::setNoiseMod)                                                                                     \
    ROW(NoiseRate, "Random Rate", tapeFloat(10.0f, 0.1f, 100.0f, Hertz, TapeMapping::Log), wowLocal + 6,     \
        wowHost + 6, &D::getNoiseRate, &D::setNoiseRate)

// The demagnetisation rows, which every product registers together and in this order: its depth
// and rate at local indices `gateLocal` + 1, 2 (host positions `depthHost`, `depthHost` + 1), the
// noise gate's switch at `gateLocal` (host position `gateHost`).
#define ZEQ_TAPE_DEGRADE_ROWS(ROW, gateLocal, depthHost, gateHost)                                           \
    ROW(DegradeDepth, "Demagnetization Depth", tapePercent(0.0f, 0.0f, 1.0f), gateLocal + 1, depthHost,      \
        &D::getDegradeDepth, &D::setDegradeDepth)                                                            \
    ROW(DegradeRate, "Demagnetization Rate", tapeFloat(10.0f, 5.0f, 50.0f, Hertz, TapeMapping::Log),         \
        gateLocal + 2, depthHost + 1, &D::getDegradeRate, &D::setDegradeRate)                                \
    ROW(ApplyNoiseGate, "Apply Noise Gate", tapeBool(true), gateLocal, gateHost, &D::getApplyNoiseGate,      \
        &D::setApplyNoiseGate)

// The signal path's rows of the products that register them right after the tape machine's, in
// this order and mostly at the same places: the gains, the playback filter, the noise reduction's
// types (local indices `encoderLocal`, `encoderLocal` + 1, host positions one above), the
// simulation and transport switches, the mix (local index `mixLocal`), the link of the types
// (`linkLocal`, host position `linkHost`), the drive and the random unsync.
#define ZEQ_TAPE_SIGNAL_PATH_ROWS(ROW, encoderLocal, mixLocal, linkLocal, linkHost)                          \
    ROW(InputGain, "Input Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 22, 24, &D::getInputGain,         \
        &D::setInputGain)                                                                                    \
    ROW(OutputGain, "Output Gain", tapeFloat(0.0f, -40.0f, 40.0f, Decibels), 24, 25, &D::getOutputGain,      \
        &D::setOutputGain)                                                                                   \
    ROW(ApplyPlayheadFilter, "Apply Playback Filter", tapeBool(true), 7, 8, &D::getApplyPlayheadFilter,      \
        &D::setApplyPlayheadFilter)                                                                          \
    ROW(NoiseReductionEncoder, "Noise Reduction Encoder", tapeList(0, 0, 3, &noiseReductionTypeText),        \
        encoderLocal, encoderLocal + 1, &D::getNoiseReductionEncoder, &D::setNoiseReductionEncoder)          \
    ROW(NoiseReductionDecoder, "Noise Reduction Decoder", tapeList(0, 0, 3, &noiseReductionTypeText),        \
        encoderLocal + 1, encoderLocal + 2, &D::getNoiseReductionDecoder, &D::setNoiseReductionDecoder)      \
    ROW(ApplyRecordHead, "Apply Tape Simulation", tapeBool(true), 0, 1, &D::getApplyRecordHead,              \
        &D::setApplyRecordHead)                                                                              \
    ROW(ApplyTransport, "Apply Transport Modulations", tapeBool(true), 13, 14, &D::getApplyTransport,        \
        &D::setApplyTransport)                                                                               \
    ROW(Mix, "", tapePercent(1.0f, 0.0f, 1.0f), mixLocal, 26, &D::getMix, &D::setMix)                        \
    ROW(NRLink, "Link NR Encoder and Decoder", tapeBool(true), linkLocal, linkHost, &D::getNrLink,           \
        &D::setNrLink)                                                                                       \
    ROW(Drive, "Drive", tapeFloat(0.0f, 0.0f, 40.0f, Decibels), 23, 23, &D::getDrive, &D::setDrive)          \
    ROW(NoiseSync, "Random Channel Unsync", tapeBool(false), 19, 20, &D::getNoiseSync, &D::setNoiseSync)

// Declares a product's parameters from its row list LIST: the enum `Param` (one enumerator per
// row, in row order), `prefix##ParameterCount`, the set `prefix##Parameters` (defined beside
// the rows from the same list) and the lookups the products, editors and tests call:
// prefix##ParameterName(Param), prefix##ParameterId(Param), prefix##ParameterAtLocalIndex(k),
// prefix##LocalIndexToId(index, first), prefix##HostOrder() and register##Prefix##Parameters()
// (registers every linked table, this one among them, once per process).
#define ZEQ_TAPE_PARAMETERS(Param, prefix, Prefix, LIST)                                                     \
    enum class Param : int                                                                                   \
    {                                                                                                        \
        LIST(ZEQ_TAPE_ENUMERATOR)                                                                            \
    };                                                                                                       \
    inline constexpr std::size_t prefix##ParameterCount = 0 LIST(ZEQ_TAPE_ONE);                              \
    extern TapeParameterSet<Param, prefix##ParameterCount> prefix##Parameters;                               \
    inline const char* prefix##ParameterName(Param p) noexcept                                               \
    {                                                                                                        \
        return prefix##Parameters.name(p);                                                                   \
    }                                                                                                        \
    inline unsigned prefix##ParameterId(Param p) noexcept                                                    \
    {                                                                                                        \
        return prefix##Parameters.id(p);                                                                     \
    }                                                                                                        \
    inline Param prefix##ParameterAtLocalIndex(std::size_t k) noexcept                                       \
    {                                                                                                        \
        return prefix##Parameters.atLocalIndex(k);                                                           \
    }                                                                                                        \
    inline unsigned prefix##LocalIndexToId(unsigned index, unsigned first) noexcept                          \
    {                                                                                                        \
        return prefix##Parameters.localIndexToId(index, first);                                              \
    }                                                                                                        \
    inline const std::array<Param, prefix##ParameterCount>& prefix##HostOrder() noexcept                     \
    {                                                                                                        \
        return prefix##Parameters.hostOrder();                                                               \
    }                                                                                                        \
    inline void register##Prefix##Parameters()                                                               \
    {                                                                                                        \
        registerParameterTables();                                                                           \
    }
