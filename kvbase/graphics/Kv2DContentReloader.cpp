/*
 * Out-of-line destructor and the default, empty reloadContent that subclasses can override.
 */
#include "kvbase/graphics/Kv2DContentReloader.h"

Kv2DContentReloader::~Kv2DContentReloader() = default;

void Kv2DContentReloader::reloadContent() {}
