#pragma once

namespace zeq
{

template <typename T> class MemorySampleImpl;

// An edit that works on the frames of a memory sample in place, with one routine per data type.
class SampleVisitor
{
public:
    virtual ~SampleVisitor() = default;
    virtual void visit(MemorySampleImpl<short>& sample) = 0;
    virtual void visit(MemorySampleImpl<float>& sample) = 0;
};

} // namespace zeq
