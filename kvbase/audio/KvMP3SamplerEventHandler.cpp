/*
 * Gives the abstract sampler-event interface its out-of-line virtual destructor.
 */
#include "kvbase/audio/KvMP3SamplerEventHandler.h"

KvMP3SamplerEventHandler::~KvMP3SamplerEventHandler() = default;
