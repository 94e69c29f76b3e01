/*
 * Low() passes on the 1 that the inline LowDetail() returns.
 */
#include "low/Low.h"
#include "low/detail/Detail.h"
int Low() {
    return LowDetail();
}
