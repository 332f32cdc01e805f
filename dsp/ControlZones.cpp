#include "ControlZones.h"

#include "ControlCollector.h"
#include "ControlTree.h"

namespace
{
// Sets every control's zone to its init value as the tree walks past it.
class InitValues final : public ControlCollector
{
    void addControl(const Control& control) override { *control.zone = control.init; }
};
} // namespace

void ControlZones::reset()
{
    *this = {};
    InitValues initValues;
    describeControls(initValues, *this);
}
