/*
 * Walks a UI through the engine's whole control tree: an outer Mavrisk box holding Global, Pad and
 * Host boxes and then nine lane boxes, each control bound to its field of the given zones.
 * Declarations go before the box or control they describe. Collectors such as InitValues run this
 * same walk, so the init values here are the ones ControlZones::reset sets. The benchmark scenes
 * address controls by these same box and label names.
 */
#include "ControlTree.h"

#include "UI.h"

#include <string>

void describeControls(UI& ui, ControlZones& zones)
{
    ui.openVerticalBox("Mavrisk");

    // A declaration with a null zone applies to the box opened next.
    ui.declare(nullptr, "0", "");
    ui.openHorizontalBox("Global");
    ui.declare(&zones.bpm, "0", "");
    ui.addHorizontalSlider("BPM", &zones.bpm, 120.0f, 60.0f, 300.0f, 0.1f);
    ui.declare(&zones.stop, "10", "");
    ui.addButton("Stop", &zones.stop);
    ui.declare(&zones.fade, "11", "");
    ui.addHorizontalSlider("Fade", &zones.fade, 0.3f, 0.0f, 1.0f, 0.01f);
    ui.declare(&zones.stopMode, "12", "");
    // Stop Mode's values 0 and 1 show as Cut and Brake; step 1 keeps the entry to those two.
    ui.declare(&zones.stopMode, "style", "menu{'Cut':0;'Brake':1}");
    ui.addNumEntry("Stop Mode", &zones.stopMode, 1.0f, 0.0f, 1.0f, 1.0f);
    ui.declare(&zones.quantize, "1", "");
    ui.addCheckButton("Quantize", &zones.quantize);
    ui.declare(&zones.reverseProb, "2", "");
    ui.addHorizontalSlider("Reverse Prob", &zones.reverseProb, 0.0f, 0.0f, 1.0f, 0.01f);
    ui.declare(&zones.mix, "3", "");
    ui.addHorizontalSlider("Mix", &zones.mix, 1.0f, 0.0f, 1.0f, 0.01f);
    ui.declare(&zones.rearrangeProb, "4", "");
    ui.addHorizontalSlider("Rearrange Prob", &zones.rearrangeProb, 0.0f, 0.0f, 1.0f, 0.01f);
    ui.declare(&zones.granularity, "5", "");
    // The init value 3 picks the menu's '16'.
    ui.declare(&zones.granularity, "style", "menu{'2':0;'4':1;'8':2;'16':3;'32':4}");
    ui.addNumEntry("Granularity", &zones.granularity, 3.0f, 0.0f, 4.0f, 1.0f);
    ui.declare(&zones.slowProb, "6", "");
    ui.addHorizontalSlider("Slow Prob", &zones.slowProb, 0.0f, 0.0f, 1.0f, 0.01f);
    ui.declare(&zones.slowAmount, "7", "");
    ui.addHorizontalSlider("Slow Amount", &zones.slowAmount, 0.885f, 0.0f, 1.0f, 0.001f);
    ui.declare(&zones.stopProb, "8", "");
    ui.addHorizontalSlider("Stop Prob", &zones.stopProb, 0.0f, 0.0f, 1.0f, 0.01f);
    ui.declare(&zones.slow, "9", "");
    ui.addButton("Slow", &zones.slow);
    ui.closeBox();

    ui.declare(nullptr, "10", "");
    ui.openHorizontalBox("Pad");
    ui.declare(&zones.padX, "0", "");
    ui.addHorizontalSlider("X", &zones.padX, 0.5f, 0.0f, 1.0f, 0.001f);
    ui.declare(&zones.padY, "1", "");
    ui.addHorizontalSlider("Y", &zones.padY, 0.0f, 0.0f, 1.0f, 0.001f);
    ui.declare(&zones.padTouch, "2", "");
    ui.addButton("Touch", &zones.padTouch);
    ui.declare(&zones.padHold, "3", "");
    ui.addCheckButton("Hold", &zones.padHold);
    ui.closeBox();

    ui.declare(nullptr, "11", "");
    ui.openHorizontalBox("Host");
    ui.declare(&zones.beatPhase, "0", "");
    // Beat Phase runs from 0 to 12, so the engine run writes its position modulo 12.
    ui.declare(&zones.beatPhase, "hidden", "1");
    ui.addHorizontalSlider("Beat Phase", &zones.beatPhase, 0.0f, 0.0f, 12.0f, 0.000001f);
    ui.declare(&zones.playing, "1", "");
    ui.declare(&zones.playing, "hidden", "1");
    ui.addCheckButton("Playing", &zones.playing);
    ui.closeBox();

    // Lane labels by index, 1/32 first, the order laneFactors uses too; there must be exactly
    // numLanes of them.
    static constexpr const char* laneLabels[ControlZones::numLanes] = {"1-32", "1-16", "1-8T", "1-8", "1-4T",
                                                                       "1-4",  "1-4D", "1-2",  "1-1"};
    for (int lane = 0; lane < ControlZones::numLanes; ++lane)
    {
        // Lane 0 ("1-32") takes key "1" and lane 8 ("1-1") takes "9".
        const std::string order = std::to_string(lane + 1);
        ui.declare(nullptr, order.c_str(), "");
        ui.openHorizontalBox(laneLabels[lane]);
        ui.declare(&zones.laneProb[lane], "0", "");
        ui.addHorizontalSlider("Prob", &zones.laneProb[lane], 0.0f, 0.0f, 1.0f, 0.01f);
        ui.declare(&zones.laneTrig[lane], "1", "");
        ui.addButton("Trig", &zones.laneTrig[lane]);
        ui.closeBox();
    }

    // Closes the outer box; every open needs a close, since ControlCollector pops a box label on
    // each close.
    ui.closeBox();
}
