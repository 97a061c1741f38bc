#pragma once
// Instances by type (0, 1, 2, 3, 4, 6, 7); null for any other.
#include "instance/play_instance.h"

#include <memory>

std::unique_ptr<CPlayInstance> MakePlayInstance(unsigned type);
// Types whose instances enter the instance registry (they may show video).
bool EntersInstanceRegistry(unsigned type);
