/*
 * Defines TapeTrack's constructor and destructor where PluginChain is complete, as its unique_ptr
 * member requires.
 */
#include "engine/TapeTrack.h"
#include "host/PluginChain.h"

TapeTrack::TapeTrack() = default;
TapeTrack::~TapeTrack() = default;
