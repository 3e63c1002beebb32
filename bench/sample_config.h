#pragma once

#include "config/wendrel_config.h"

namespace wendrel::bench {

// A configuration of `count` varied rules, about 500 bytes each in the file.
WendrelConfig sampleConfig(int count);

} // namespace wendrel::bench
