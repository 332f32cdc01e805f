#pragma once

// An event the page sent through the bridge, read from the JSON text the web view hands over:
// {"eventId": "uiParamChange", "payload": {"path": "/Mavrisk/1-8/Trig", "value": 1}}. The text comes from a
// page, so it is read strictly: anything that is not JSON, nests deeper than 64 levels, names a member
// with the empty string or lacks a string "eventId" gives nothing.

#include <optional>
#include <string>
#include <string_view>

namespace mavrisk
{
struct PageEvent
{
    std::string eventId;
    // The payload's "path" when it is a string, else empty.
    std::string path;
    // The payload's "value": a number as it is, true and false as 1 and 0, a string by the number it
    // starts with; 0 for anything else or when missing.
    double value = 0.0;
};

std::optional<PageEvent> readPageEvent(std::string_view json);
} // namespace mavrisk
