/*
 * createDefault always gives a KvAlsaWaveOut, owned by the caller.
 */
#include "kvbase/audio/KvWaveOut.h"

#include "kvbase/audio/KvAlsaWaveOut.h"

KvWaveOut::~KvWaveOut() = default;

std::unique_ptr<KvWaveOut> KvWaveOut::createDefault() {
    return std::make_unique<KvAlsaWaveOut>();
}
