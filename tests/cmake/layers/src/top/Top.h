/*
 * Declares Top(), which adds Sub() and LowDetail(), giving 2.
 */
#pragma once
int Top();
