/*
 * Declares Sub(), which both Top() and MidBack() call.
 */
#pragma once
int Sub();
