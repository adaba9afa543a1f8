/*
 * Gives the abstract decoder-callback interface its out-of-line virtual destructor.
 */
#include "kvbase/audio/KvMP3DLLEventHandler.h"

KvMP3DLLEventHandler::~KvMP3DLLEventHandler() = default;
