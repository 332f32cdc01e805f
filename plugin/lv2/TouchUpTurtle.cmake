# Run after JUCE has written the LV2 bundle's Turtle files (cmake -DBUNDLE=<dir> -P TouchUpTurtle.cmake).
#
# JUCE 7 lists ui:noUserResize among the UI's extension data, where hosts do not look for it, and
# where it also contradicts the ui:resize the UI does support: the editor takes any size the host gives
# and the page scales itself to fit. Hosts read a UI's abilities from its features, so the UI declares
# ui:resize there (as JUCE already does) and nothing else about resizing.
set(ui "${BUNDLE}/ui.ttl")
file(READ "${ui}" text)
string(REPLACE "\t\tui:noUserResize ,\n" "" text "${text}")
if(text MATCHES "noUserResize")
    message(FATAL_ERROR "${ui}: ui:noUserResize is still declared")
endif()
file(WRITE "${ui}" "${text}")
