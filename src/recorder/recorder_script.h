#pragma once
// The recorder put into every page with Execute Script: fixed text, its inputs as arguments.

// Arguments: the count of command rows to show, whether the recording is over, and the window's
// handle. Puts the recorder into the page's window and every frame of its origin that lacks it,
// draws the panel, and returns {events: [...], hidden: bool, title: text, now: ms}: every event
// recorded since the last call, in the order they happened, kept in the page's session storage
// in the meantime so that a click that leaves the page is not lost, and the page's clock.
extern const char* const kRecorderScript;
