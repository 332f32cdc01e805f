#pragma once

struct Soundfile;

// The control-tree model. The engine describes its controls once, in buildUserInterface(), as a tree:
// boxes (labels that group, like "Global" or "1-8") holding controls (buttons, check buttons,
// sliders, number entries). Each control owns a zone: one float inside the engine, in the control's
// own units, that the engine reads once per block. Whoever walks the tree with a UI visitor learns
// every control's path (the box labels and its own label, "/Mavrisk/1-8/Prob"), range, step and zone
// address: the processor makes its host parameters from it and writes their values into the zones
// before each block; tests write zones directly. declare() attaches key/value notes to the next
// control or box: ordering numbers are ignored, a "style" menu names a numeric control's choices (which
// LV2 hosts list), and "hidden" marks a control that only the host's transport feeds (beat phase,
// playing), which is therefore not a host parameter. The
// interface is the one Faust-generated engines build their controls through, so code written for those walks
// this engine too; its entries the engine never calls (bargraphs, sound files) are part of that shape.
template <typename REAL> struct UIReal
{
    virtual ~UIReal() = default;

    virtual void openTabBox(const char* label) = 0;
    virtual void openHorizontalBox(const char* label) = 0;
    virtual void openVerticalBox(const char* label) = 0;
    virtual void closeBox() = 0;

    virtual void addButton(const char* label, REAL* zone) = 0;
    virtual void addCheckButton(const char* label, REAL* zone) = 0;
    virtual void addVerticalSlider(const char* label, REAL* zone, REAL init, REAL min, REAL max,
                                   REAL step) = 0;
    virtual void addHorizontalSlider(const char* label, REAL* zone, REAL init, REAL min, REAL max,
                                     REAL step) = 0;
    virtual void addNumEntry(const char* label, REAL* zone, REAL init, REAL min, REAL max, REAL step) = 0;

    virtual void addHorizontalBargraph(const char* label, REAL* zone, REAL min, REAL max) = 0;
    virtual void addVerticalBargraph(const char* label, REAL* zone, REAL min, REAL max) = 0;
    virtual void addSoundfile(const char* label, const char* url, Soundfile** soundfile) = 0;

    // A null zone applies the declaration to the box opened next.
    virtual void declare(REAL* zone, const char* key, const char* value) = 0;

    // The size of a zone's float (FAUSTFLOAT is Faust's name for that type), for walkers made for any width.
    virtual int sizeOfFAUSTFLOAT() { return static_cast<int>(sizeof(REAL)); }
};

struct UI : public UIReal<float>
{
};
