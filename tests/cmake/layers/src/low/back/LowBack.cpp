/*
 * Calls up into Top(), so this low folder depends on top.
 */
#include "top/Top.h"
int LowBack() {
    return Top();
}
