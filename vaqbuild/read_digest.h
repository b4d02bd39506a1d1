// The digest of the bytes that the last refill of a stream read, which lets
// the second pass see that it reads the bytes of the first without parsing
// them again.
//
// xxHash, header-only (XXH_INLINE_ALL: every function of it is private to
// the file that includes this).  XXH3 is one of the fastest well-tested
// hashes, and at 128 bits two different reads agreeing by chance is out of
// the question.  The line reader and both instruction-set builds of the
// passes make the digest with their own build of XXH3: the digest is the
// same with any of its vector paths, and the AVX2 one takes half the time
// of the SSE2 one.
#pragma once

#include "vaqbuild/byte_scan.h"
#include "vaqbuild/line_reader.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace VAQ_ISA {

// One call over the bytes of the refill together.
inline void DigestLastRefill(TextStream* s) {
    XXH128_hash_t digest = XXH3_128bits(s->buffer + s->readFrom, s->readLength);
    s->lastDigest = {digest.low64, digest.high64};
}

}  // namespace VAQ_ISA
