#pragma once

#include <string>
#include <string_view>
#include <vector>

// A control's path from the labels of the boxes around it and its own label, e.g.
// "/Mavrisk/Global/Stop_Mode": a slash inside a label becomes an underscore, as do spaces and the
// characters " #*,?[]{}()".
std::string controlPath(const std::vector<std::string>& boxes, std::string_view label);
