/*
 * Mid() forwards to Low(), which makes mid depend on low.
 */
#include "mid/Mid.h"
#include "low/Low.h"
int Mid() {
    return Low();
}
