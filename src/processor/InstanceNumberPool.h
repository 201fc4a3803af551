#pragma once

// Process-wide pool of instance numbers: every live instance in the host process
// holds a distinct number >= 1. The pool and its lock are created on first use and
// live as long as the plug-in is loaded; any thread may use it.

namespace tsr
{
// Takes the smallest number not in use and returns it.
int acquireInstanceNumber();

// Takes n if nobody holds it; false when n <= 0 or n is already held.
bool claimInstanceNumber (int n);

// Gives n back (ignored for n <= 0).
void releaseInstanceNumber (int n);
} // namespace tsr
