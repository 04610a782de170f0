#pragma once

// The number of plug-in creations waiting in the message loop (message thread only).
// While it is above 0 the slot lists of all chains are frozen.
extern int loadingDepth;
