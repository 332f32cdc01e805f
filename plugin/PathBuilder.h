#pragma once

#include <string>
#include <string_view>
#include <vector>

// Turns the labels of the open boxes and a control's label into its control path, e.g.
// "/Mavrisk/Global/Stop_Mode".
class PathBuilder
{
public:
    virtual ~PathBuilder() = default;

    static std::string replaceCharList(std::string_view text, std::string_view characters);

    void pushLabel(std::string_view label);
    void popLabel();
    std::string buildPath(std::string_view label) const;

protected:
    std::vector<std::string> labelStack;
};
