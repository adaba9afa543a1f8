/*
 * Gives the interface its out-of-line virtual destructor.
 */
#include "kvbase/system/KvFileIO.h"

KvFileIO::~KvFileIO() = default;
