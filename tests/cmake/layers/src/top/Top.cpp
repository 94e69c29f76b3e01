#include "top/Top.h"

// kt57_mid_sub is declared, kt57_mid and kt57_low through it; nlohmann/ is no folder of the build.
#include "low/detail/Detail.h"
#include "mid/Mid.h"
#include "mid/sub/Sub.h"
#include "nlohmann/json.hpp"

int Top() {
    return Sub() + LowDetail();
}
