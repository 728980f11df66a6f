// The three standard descriptors, always open before the run opens anything.
#pragma once

// Opens /dev/null, read-only, on each of the descriptors 0, 1 and 2 that is
// closed, so that no file the run opens later lands there: a picture file on
// descriptor 1 would get the report written into it. Read-only, so that a
// write to a closed standard output still fails with EBADF, as it would have,
// and the run reports it instead of losing its report in silence. Call it
// first thing in main.
void openStandardDescriptors();
