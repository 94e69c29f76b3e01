/*
 * Declares Mid(), which Sub() calls from the folder below it.
 */
#pragma once
int Mid();
