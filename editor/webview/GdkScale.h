#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>

// The desktop's scale as GTK programs take it from GDK_SCALE, which KDE Plasma sets and GNOME users set
// by hand. GTK's rule: a whole number, 1 or more; anything else leaves the scale to the desktop's own
// settings.
inline std::optional<int> gdkScale()
{
    const char* text = std::getenv("GDK_SCALE");
    if (text == nullptr || std::strlen(text) != 1 || text[0] < '1' || text[0] > '9')
        return std::nullopt;
    return text[0] - '0';
}
