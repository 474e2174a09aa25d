#ifndef CHIRPA_STORAGE_ERRNOSTATUS_H
#define CHIRPA_STORAGE_ERRNOSTATUS_H

#include <SupportDefs.h>

// The storage kit's status for a failed system call's errno (layer-private).
status_t StatusFromErrno(int error);

#endif // CHIRPA_STORAGE_ERRNOSTATUS_H
