#pragma once
// Counts the calls of the global operator new made on the calling thread (AllocationCounter.cpp
// replaces it for the whole test program).

long long AllocationsOnThisThread();
