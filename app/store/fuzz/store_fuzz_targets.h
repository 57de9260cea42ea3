#pragma once

#include <cstddef>
#include <cstdint>

// The entry functions of the store's fuzzers. The fuzzers and the replay test call the same ones;
// a finding aborts.
namespace velmora::store::fuzz {

// First byte: bit 0 set = the history box (encrypted, values read on demand), clear = the long-key
// box (no cipher, values decoded at opening). The rest: a whole data file, scanned in memory and
// then opened from disk.
int frameScanAndRecovery(const uint8_t* data, size_t size);

// Bytes to the value decoder; whatever decodes must encode and decode again to the same bytes.
int valueDecoder(const uint8_t* data, size_t size);

}  // namespace velmora::store::fuzz
