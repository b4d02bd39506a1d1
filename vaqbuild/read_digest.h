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

inline ReadDigest DigestOf(const unsigned char* bytes, uint32_t length) {
    XXH128_hash_t digest = XXH3_128bits(bytes, length);
    return {digest.low64, digest.high64};
}

// One call over the bytes of the refill together.
inline void DigestLastRefill(TextStream* s) { s->lastDigest = DigestOf(s->buffer + s->readFrom, s->readLength); }

}  // namespace VAQ_ISA
