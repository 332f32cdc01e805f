/*
 * Builds the same control paths as controlPath, but from a stack of box labels. The stack is
 * pushed and popped as a walk enters and leaves boxes, and buildPath reads it without changing it.
 */
#include "PathBuilder.h"

std::string PathBuilder::replaceCharList(std::string_view text, std::string_view characters)
{
    std::string result(text);
    for (char& c : result)
        if (characters.find(c) != std::string_view::npos)
            c = '_';
    return result;
}

void PathBuilder::pushLabel(std::string_view label)
{
    labelStack.push_back(replaceCharList(label, "/"));
}

void PathBuilder::popLabel()
{
    // Popping an empty stack does nothing, so unbalanced pops cannot throw.
    if (!labelStack.empty())
        labelStack.pop_back();
}

std::string PathBuilder::buildPath(std::string_view label) const
{
    std::string path = "/";
    for (const auto& entry : labelStack)
        path += entry + "/";
    path += replaceCharList(label, "/");
    return replaceCharList(path, " #*,?[]{}()");
}
