#pragma once
// The recorder put into every page with Execute Script: fixed text, its inputs as arguments.

// Arguments: the count of command rows written so far, whether the recording is over, the
// window's handle, and whether to take every event now, a click that might yet become a double
// click included (the program is leaving the tab). Puts
// the recorder into the page's window and every frame of its origin that lacks it, draws the
// panel, and returns {events: [...], hidden: bool, title: text}: the events recorded since the
// last call, in the order they happened, kept in the page's session storage in the meantime so
// that a click that leaves the page is not lost.
extern const char* const kRecorderScript;
