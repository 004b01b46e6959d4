#pragma once

#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleVisitor.h"
#include "utils/text/String.h"

#include <cstdint>
#include <memory>

namespace zeq
{

class SampleRef;

// One undoable edit of frames [start, end) of the memory sample of a reference (whole frames, all
// channels). A range that reaches past the sample is clipped to it when the command is applied;
// a range left empty changes nothing. Edits of the frames or the length hold the write side of
// the reference's sample lock, so a voice, which only tries the read side, skips a block instead
// of reading frames that are being moved or freed. A reference without a memory sample is left
// alone.
class SampleCommand : public SampleVisitor
{
public:
    SampleCommand(SampleRef* sample, uint32_t start, uint32_t end);
    ~SampleCommand() override;

    SampleCommand(const SampleCommand&) = delete;
    SampleCommand& operator=(const SampleCommand&) = delete;

    virtual String name() const = 0;
    // Saves the range, then visits the sample (called for execute and redo).
    virtual void apply();
    // Writes the saved range back (called for undo).
    virtual void undo();

    SampleRef* sample;
    uint32_t start;
    uint32_t end;
    uint32_t length;
    // The frames saved for the undo; replaced by every apply.
    std::unique_ptr<MemorySample> savedCopy;

protected:
    // The memory sample of the reference, or null; clips the range to its frames.
    MemorySample* target();
};

class SampleSilenceCommand : public SampleCommand
{
public:
    using SampleCommand::SampleCommand;
    void visit(MemorySampleImpl<short>& sample) override;
    void visit(MemorySampleImpl<float>& sample) override;
    String name() const override { return String("Silence"); }
};

class SampleReverseCommand : public SampleCommand
{
public:
    using SampleCommand::SampleCommand;
    void visit(MemorySampleImpl<short>& sample) override;
    void visit(MemorySampleImpl<float>& sample) override;
    String name() const override { return String("Reverse"); }
};

// Scales the range so that its loudest sample reaches full level.
class SampleNormalizeCommand : public SampleCommand
{
public:
    using SampleCommand::SampleCommand;
    void visit(MemorySampleImpl<short>& sample) override;
    void visit(MemorySampleImpl<float>& sample) override;
    String name() const override { return String("Normalize"); }
};

// A fade whose curve passes through (curveX, curveY); 0.5, 0.5 is linear.
class SampleFadeCommand : public SampleCommand
{
public:
    SampleFadeCommand(SampleRef* sample, bool isFadeIn, float curveY, float curveX, uint32_t start,
                      uint32_t end);
    void visit(MemorySampleImpl<short>&) override {}
    void visit(MemorySampleImpl<float>&) override {}
    String name() const override { return String(isFadeIn ? "FadeIn" : "FadeOut"); }
    void apply() override;

    bool isFadeIn;
    float curveX;
    float curveY;
};

// Keeps the range and removes the frames before and after it.
class SampleCropCommand : public SampleCommand
{
public:
    using SampleCommand::SampleCommand;
    ~SampleCropCommand() override;
    void visit(MemorySampleImpl<short>&) override {}
    void visit(MemorySampleImpl<float>&) override {}
    String name() const override { return String("Crop"); }
    void apply() override;
    void undo() override;

    // The frames after the range; savedCopy holds those before it.
    std::unique_ptr<MemorySample> tailCopy;
};

// Removes the range.
class SampleDeleteCommand : public SampleCommand
{
public:
    using SampleCommand::SampleCommand;
    void visit(MemorySampleImpl<short>&) override {}
    void visit(MemorySampleImpl<float>&) override {}
    String name() const override { return String("Delete"); }
    void apply() override;
    void undo() override;
};

} // namespace zeq
