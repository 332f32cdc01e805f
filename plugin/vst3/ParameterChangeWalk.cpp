/*
 * Merges a block's parameter queues into one stream ordered by sample offset. start() loads each
 * known queue's first readable point into a cursor. Each next() hands out the earliest cursor's
 * point, then moves that cursor on or drops it once its queue is spent.
 */
#include "ParameterChangeWalk.h"

#include <algorithm>

void ParameterChangeWalk::start(Steinberg::Vst::IParameterChanges* changes, std::int32_t blockSamples)
{
    active = 0;
    samples = std::max(blockSamples, 0);
    const std::int32_t queues = changes != nullptr ? changes->getParameterCount() : 0;
    // Queues beyond the 64 cursors are not read here.
    for (std::int32_t q = 0; q < queues && active < capacity; ++q)
    {
        auto* queue = changes->getParameterData(q);
        if (queue == nullptr)
            continue;
        const auto index = Vst3Parameters::indexOf(queue->getParameterId());
        if (!index)
            continue;
        Cursor cursor{queue, *index, queue->getPointCount(), 0, 0, 0.0};
        if (load(cursor, 0))
            cursors[active++] = cursor;
    }
}

bool ParameterChangeWalk::load(Cursor& cursor, std::int32_t notBefore) const
{
    for (; cursor.position < cursor.count; ++cursor.position)
    {
        std::int32_t offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
        if (cursor.queue->getPoint(cursor.position, offset, value) != Steinberg::kResultOk)
            continue;
        // The clamp keeps each queue from going back in time. A point at 10 that follows one at 40
        // is taken at 40, and a point past the block lands on its last offset.
        cursor.offset = std::clamp(offset, notBefore, samples);
        cursor.value = value;
        return true;
    }
    return false;
}

bool ParameterChangeWalk::next(Point& point)
{
    if (active == 0)
        return false;
    // Few queues, few points: the earliest by a scan; on a tie the queue the host listed first.
    std::size_t earliest = 0;
    // Strict less-than keeps the lowest cursor on a tie. The shift below keeps the remaining
    // cursors in the host's order.
    for (std::size_t c = 1; c < active; ++c)
        if (cursors[c].offset < cursors[earliest].offset)
            earliest = c;
    Cursor& cursor = cursors[earliest];
    point = {cursor.offset, cursor.index, cursor.value};
    ++cursor.position;
    if (!load(cursor, point.offset))
    {
        std::move(cursors.begin() + static_cast<std::ptrdiff_t>(earliest) + 1,
                  cursors.begin() + static_cast<std::ptrdiff_t>(active),
                  cursors.begin() + static_cast<std::ptrdiff_t>(earliest));
        --active;
    }
    return true;
}
