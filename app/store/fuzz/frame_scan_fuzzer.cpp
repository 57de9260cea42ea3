/*
 * Fuzzing entry point that hands each input to the frame scan and recovery check.
 */
#include "store_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return velmora::store::fuzz::frameScanAndRecovery(data, size);
}
