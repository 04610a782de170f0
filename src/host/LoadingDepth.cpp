/*
 * Defines the shared count that PluginChain::isLoading compares with zero.
 */
#include "host/LoadingDepth.h"

int loadingDepth = 0;
