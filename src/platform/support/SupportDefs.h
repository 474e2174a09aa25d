/*
 * Gives the other headers their fixed-width integer names, the types built on them and matching
 * printf formats.
 */
#ifndef CHIRPA_SUPPORT_SUPPORTDEFS_H
#define CHIRPA_SUPPORT_SUPPORTDEFS_H

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <Errors.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

// A plain int32, so functions returning int32 can also return an error code.
typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;

// printf formats of the sized integer types.
#define B_PRId32 PRId32
#define B_PRIu32 PRIu32
#define B_PRIx32 PRIx32
#define B_PRId64 PRId64
#define B_PRIu64 PRIu64

#ifndef NULL
#define NULL nullptr
#endif

#endif // CHIRPA_SUPPORT_SUPPORTDEFS_H
