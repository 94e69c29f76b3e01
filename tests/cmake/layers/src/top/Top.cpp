#include "top/Top.h"

// Declared through kt57_mid_sub, and kt57_low through kt57_mid; a folder that is no part of the
// build is not a layer; includes in angle brackets are not looked at.
#include <vector>
#include "low/detail/Detail.h"
#include "mid/Mid.h"
#include "mid/sub/Sub.h"
#include "nlohmann/json.hpp"

int Top() { return Sub() + LowDetail(); }
