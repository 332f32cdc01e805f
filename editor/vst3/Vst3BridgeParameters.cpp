/*
 * Adapts the edit controller to the bridge: values pass through Vst3Parameters between the
 * controller's normalised form and the page's units, and each gesture becomes the controller's
 * begin or end edit.
 */
#include "Vst3BridgeParameters.h"

#include "HostParameters.h"
#include "MavriskVst3Controller.h"
#include "Vst3Parameters.h"

std::size_t Vst3BridgeParameters::size() const
{
    return Vst3Parameters::hostCount();
}

std::string Vst3BridgeParameters::path(std::size_t index) const
{
    return hostParameters()[index].path;
}

float Vst3BridgeParameters::value(std::size_t index) const
{
    return Vst3Parameters::heard(index, controller.value(index));
}

float Vst3BridgeParameters::set(std::size_t index, float x)
{
    // The edit goes to the controller normalised; the value returned is read back from the
    // controller afterwards.
    controller.performEdit(index, Vst3Parameters::normalisedOf(index, x));
    return static_cast<float>(controller.value(index));
}

void Vst3BridgeParameters::beginGesture(std::size_t index)
{
    controller.beginEdit(index);
}

void Vst3BridgeParameters::endGesture(std::size_t index)
{
    controller.endEdit(index);
}

float Vst3BridgeParameters::hostTempo() const
{
    const auto index = Vst3Parameters::hostTempoIndex();
    return Vst3Parameters::heard(index, controller.value(index));
}
