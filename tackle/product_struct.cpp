/*
 * Computes the record's CRC-32 check value over its first 29 bytes with zlib.
 */
#include "tackle/product_struct.h"

#include <zlib.h>

uint32_t tagProductStruct::ComputeCheckValue() const {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, kCheckOffset));
}
