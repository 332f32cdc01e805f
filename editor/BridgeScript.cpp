/*
 * Holds the page's half of the bridge as one JavaScript source, built once in a function-local
 * static and returned by reference. The script defines window.onParamChange to emit
 * 'uiParamChange'. It checks at once and then every 50 ms until window.setParam exists, then emits
 * 'uiReady' a single time. Pointer presses, caught in the capture phase, and releases or cancels
 * become 'uiGesture' 1 and 0. It also defines window.__mavriskPageSynced, which the host calls at
 * the end of its sync.
 */
#include "BridgeScript.h"

namespace mavrisk
{
const std::string& bridgeScript()
{
    // Each emit sits in a try, so a missing backend throws nothing into the page's handlers; only
    // onParamChange logs the failure. A repeated synced call is ignored through `completing`. Each
    // picture's decode settles to true or false, so Promise.all cannot reject, and after two
    // animation frames 'uiComplete' reports how many background pictures there were and how many
    // failed to decode.
    static const std::string script = R"JS(
        (function () {
          window.onParamChange = function (path, value) {
            try {
              window.__JUCE__.backend.emitEvent('uiParamChange', { path: path, value: value });
            } catch (e) {
              console.error('Mavrisk native bridge failed:', e);
            }
          };

          var uiReadySent = false;
          function trySignalUiReady () {
            if (uiReadySent || typeof window.setParam !== 'function') return;
            uiReadySent = true;
            try { window.__JUCE__.backend.emitEvent('uiReady', {}); } catch (e) {}
          }
          var uiReadyPoll = setInterval(function () {
            trySignalUiReady();
            if (uiReadySent) clearInterval(uiReadyPoll);
          }, 50);
          trySignalUiReady();

          // A pointer held down on the page is one gesture, however many changes it makes: hosts record a
          // knob's drag or a button held as one touch. It begins before the page's own handlers see the
          // press (capture) and ends after they have seen the release (bubble).
          function signalGesture (active) {
            try { window.__JUCE__.backend.emitEvent('uiGesture', { value: active ? 1 : 0 }); } catch (e) {}
          }
          window.addEventListener('pointerdown', function () { signalGesture(true); }, true);
          window.addEventListener('pointerup', function () { signalGesture(false); });
          window.addEventListener('pointercancel', function () { signalGesture(false); });

          // Called by the host after its full sync: once the page's fonts are in, its pictures decoded and
          // the synced values painted (the first frame after the render, then one more), it is complete, and
          // the host may show it whole.
          var completing = false;
          window.__mavriskPageSynced = function () {
            if (completing) return;
            completing = true;
            var pictures = new Set();
            document.querySelectorAll('*').forEach(function (element) {
              var pattern = /url\("?([^")]+)"?\)/g;
              var background = getComputedStyle(element).backgroundImage;
              for (var found = pattern.exec(background); found; found = pattern.exec(background)) pictures.add(found[1]);
            });
            var decoded = Array.from(pictures).map(function (source) {
              var picture = new Image();
              picture.src = source;
              return picture.decode().then(function () { return true; }, function () { return false; });
            });
            Promise.all([document.fonts.ready].concat(decoded)).then(function (results) {
              requestAnimationFrame(function () {
                requestAnimationFrame(function () {
                  try {
                    window.__JUCE__.backend.emitEvent('uiComplete', {
                      pictures: decoded.length,
                      undecoded: results.slice(1).filter(function (ok) { return !ok; }).length
                    });
                  } catch (e) {}
                });
              });
            });
          };
        })();
    )JS";
    // The static lives until the program ends, so the returned reference stays valid for every
    // caller.
    return script;
}
} // namespace mavrisk
