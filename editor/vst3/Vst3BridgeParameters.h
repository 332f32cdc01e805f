#pragma once

#include "BridgeCore.h"

class MavriskVst3Controller;

// The edit controller's host parameters as the bridge sees them: values in their own units, the page's
// changes made as the controller's edits (the host hears them), and the tempo the processor reports.
class Vst3BridgeParameters final : public mavrisk::BridgeParameters
{
public:
    explicit Vst3BridgeParameters(MavriskVst3Controller& owner) : controller(owner) {}

    std::size_t size() const override;
    std::string path(std::size_t index) const override;
    float value(std::size_t index) const override;
    float set(std::size_t index, float x) override;
    void beginGesture(std::size_t index) override;
    void endGesture(std::size_t index) override;
    float hostTempo() const override;

private:
    MavriskVst3Controller& controller;
};
