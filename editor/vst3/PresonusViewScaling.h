#pragma once

// PreSonus's interface through which a host gives a view the scale it draws its own interface at: the
// only way Ardour does (Studio One as well). Declared here with its published identifier, as PreSonus
// publishes it for plug-ins to implement.

#include <pluginterfaces/base/funknown.h>

namespace Presonus
{
class IPlugInViewScaling : public Steinberg::FUnknown
{
public:
    virtual Steinberg::tresult PLUGIN_API setContentScaleFactor(float factor) = 0;
    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(IPlugInViewScaling, 0x65ed9690, 0x8ac44525, 0x8aadef7a, 0x72ea703f)
} // namespace Presonus
