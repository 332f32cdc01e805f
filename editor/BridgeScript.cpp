#include "BridgeScript.h"

namespace mavrisk
{
const std::string& bridgeScript()
{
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
        })();
    )JS";
    return script;
}
} // namespace mavrisk
