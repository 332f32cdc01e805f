#pragma once

struct Soundfile;

// Visitor over the engine's control tree: boxes, controls and their declarations.
// Every control hands out the address of its zone, a value in the control's own units.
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

    virtual int sizeOfFAUSTFLOAT() { return static_cast<int>(sizeof(REAL)); }
};

struct UI : public UIReal<float>
{
};
