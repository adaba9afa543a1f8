#ifndef KVBASE_GRAPHICS_KV2DRESULT_H
#define KVBASE_GRAPHICS_KV2DRESULT_H

#include <cstdint>

// Result codes of the surface layer, carried by KvDirectXException as its system error code.
// The numbers are the ones programs written for the other system already test for.
namespace Kv2DResult {

constexpr int32_t OK = 0;
constexpr int32_t SURFACE_LOST = static_cast<int32_t>(0x887601C2u);
constexpr int32_t NO_BACK_BUFFER = static_cast<int32_t>(0x887600FFu);
constexpr int32_t INVALID_ARGUMENTS = static_cast<int32_t>(0x80070057u);
constexpr int32_t OUT_OF_MEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t FAILED = static_cast<int32_t>(0x80004005u);

} // namespace Kv2DResult

#endif
