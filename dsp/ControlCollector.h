#pragma once

#include "UI.h"

#include <string>
#include <vector>

// The common walk over the control tree: keeps the labels of the open boxes and hands every control to
// one function. Bargraphs and sound files, which the engine never has, are ignored, and so are
// declarations unless the collector overrides declare().
class ControlCollector : public UI
{
public:
    struct Control
    {
        const char* label;
        float* zone;
        bool isSwitch; // a button or check button: 0 or 1
        float init;
        float min;
        float max;
        float step;
    };

    void openTabBox(const char* label) override { boxes.emplace_back(label); }
    void openHorizontalBox(const char* label) override { boxes.emplace_back(label); }
    void openVerticalBox(const char* label) override { boxes.emplace_back(label); }
    void closeBox() override
    {
        if (!boxes.empty())
            boxes.pop_back();
    }

    void addButton(const char* label, float* zone) override { addSwitch(label, zone); }
    void addCheckButton(const char* label, float* zone) override { addSwitch(label, zone); }
    void addVerticalSlider(const char* label, float* zone, float init, float min, float max,
                           float step) override
    {
        addControl({label, zone, false, init, min, max, step});
    }
    void addHorizontalSlider(const char* label, float* zone, float init, float min, float max,
                             float step) override
    {
        addControl({label, zone, false, init, min, max, step});
    }
    void addNumEntry(const char* label, float* zone, float init, float min, float max, float step) override
    {
        addControl({label, zone, false, init, min, max, step});
    }

    void addHorizontalBargraph(const char*, float*, float, float) override {}
    void addVerticalBargraph(const char*, float*, float, float) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}
    void declare(float*, const char*, const char*) override {}

protected:
    virtual void addControl(const Control& control) = 0;

    // The labels of the boxes open around the control being added, outermost first.
    std::vector<std::string> boxes;

private:
    void addSwitch(const char* label, float* zone)
    {
        addControl({label, zone, true, 0.0f, 0.0f, 1.0f, 1.0f});
    }
};
