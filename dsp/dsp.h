#pragma once

#include <memory>

struct UI;
struct Meta;

// The generic audio engine interface: a control tree, a life cycle and a block callback.
// Named and shaped as the class the Faust compiler generates, so code made for Faust engines takes it.
class dsp
{
public:
    virtual ~dsp() = default;

    virtual int getNumInputs() = 0;
    virtual int getNumOutputs() = 0;
    virtual void buildUserInterface(UI* ui) = 0;
    virtual int getSampleRate() = 0;

    virtual void init(int sampleRate) = 0;
    virtual void instanceInit(int sampleRate) = 0;
    virtual void instanceConstants(int sampleRate) = 0;
    virtual void instanceResetUserInterface() = 0;
    virtual void instanceClear() = 0;

    virtual std::unique_ptr<dsp> clone() = 0;
    virtual void metadata(Meta* m) = 0;

    virtual void control() {}
    virtual void frame(const float* const* /*inputs*/, float* const* /*outputs*/) {}

    virtual void compute(int count, const float* const* inputs, float* const* outputs) = 0;
    virtual void compute(double /*date*/, int count, const float* const* inputs, float* const* outputs)
    {
        compute(count, inputs, outputs);
    }
};
