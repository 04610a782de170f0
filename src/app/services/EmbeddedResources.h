#pragma once

// The embedded files by identifier (file name with the dot replaced by an underscore), e.g.
// "SpaceMono_ttf". Gives the bytes and their count in size, or null and size 0 for an
// identifier that names no resource (also for a null or empty one). Any thread.
const char* lookupEmbeddedResource (const char* identifier, int& size);

// The same hash that selects a resource: h = h * 31 + byte, 32-bit with wrap-around.
unsigned int embeddedResourceHash (const char* identifier);
