/*
 * Supplies the constant 1 inline, so several sources can include it.
 */
#pragma once
inline int LowDetail() {
    return 1;
}
