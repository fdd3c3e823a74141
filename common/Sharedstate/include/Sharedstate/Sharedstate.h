// Everything libSharedstate offers.
#pragma once
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
