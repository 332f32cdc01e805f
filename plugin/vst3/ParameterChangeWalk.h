#pragma once

#include "Vst3Parameters.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <cstddef>
#include <cstdint>

// A block's parameter changes, every queue's points merged into the order of their sample offsets, so that
// each lands on its sample. Allocates nothing: the processor keeps one and restarts it every block. Points
// of parameters we do not know, points past the block (taken at its end) and a queue's points that go back
// in time (taken where the queue already is) are dealt with as they come; a host that sends more queues
// than there are parameters gets the rest applied at the block's start.
class ParameterChangeWalk
{
public:
    struct Point
    {
        std::int32_t offset;
        std::size_t index; // Vst3Parameters' index
        Steinberg::Vst::ParamValue value;
    };

    void start(Steinberg::Vst::IParameterChanges* changes, std::int32_t blockSamples);
    // The next point in time order, false once every queue is done.
    bool next(Point& point);

private:
    struct Cursor
    {
        Steinberg::Vst::IParamValueQueue* queue = nullptr;
        std::size_t index = 0;
        std::int32_t count = 0;
        std::int32_t position = 0; // of the point below
        std::int32_t offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
    };

    bool load(Cursor& cursor, std::int32_t notBefore) const;

    static constexpr std::size_t capacity = 64;
    std::array<Cursor, capacity> cursors{};
    std::size_t active = 0;
    std::int32_t samples = 0;
};
