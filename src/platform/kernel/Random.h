#ifndef CHIRPA_KERNEL_RANDOM_H
#define CHIRPA_KERNEL_RANDOM_H

#include <SupportDefs.h>

// Fills buffer with size bytes from the system's cryptographic random source
// (getrandom); B_OK, or an error and nothing usable in buffer.
status_t get_random_bytes(void* buffer, size_t size);

#endif // CHIRPA_KERNEL_RANDOM_H
