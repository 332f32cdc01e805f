/*
 * Joins the box labels and the control's label into one path that starts with a slash. A slash
 * inside any label becomes an underscore, and the characters listed on the last line become
 * underscores anywhere in the path.
 */
#include "ControlPath.h"

namespace
{
std::string replaceCharList(std::string_view text, std::string_view characters)
{
    std::string result(text);
    for (char& c : result)
        if (characters.find(c) != std::string_view::npos)
            c = '_';
    return result;
}
} // namespace

std::string controlPath(const std::vector<std::string>& boxes, std::string_view label)
{
    std::string path = "/";
    for (const auto& box : boxes)
        path += replaceCharList(box, "/") + "/";
    path += replaceCharList(label, "/");
    // This replacement runs after the join, so the separating slashes survive.
    return replaceCharList(path, " #*,?[]{}()");
}
