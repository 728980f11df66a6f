// A whole view computed with the certificates and the verification switch
// (every decided point run on to the limit by the plain loop), compared with
// the plain loop entry by entry, for the tests of the certificates.
#pragma once

#include <cstdint>

#include "escape/escape.h"

// What the view's certificates did.
struct CertifiedViewCounts {
    int32_t discs;
    int32_t parabolicDiscs;
    int64_t failedAttempts;
    int64_t decided;
    int64_t realAxisDecided;
};

// Fails the calling test where the counts or statistics differ from the
// plain loop's, the message naming `name`.
CertifiedViewCounts expectCertifiedViewMatchesThePlainLoop(const EscapeView& view, const char* name);
