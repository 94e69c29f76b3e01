/*
 * Sub() forwards to Mid(), so the subfolder depends on its parent.
 */
#include "mid/sub/Sub.h"
#include "mid/Mid.h"
int Sub() {
    return Mid();
}
