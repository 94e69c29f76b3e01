/*
 * MidBack() calls Sub(), which leads back to Mid() in turn.
 */
#include "mid/sub/Sub.h"
int MidBack() {
    return Sub();
}
