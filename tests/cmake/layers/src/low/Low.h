/*
 * Declares Low(), which Mid() calls to get its value.
 */
#pragma once
int Low();
