#ifndef CHIRPA_PROBE_PASSWORDINPUT_H
#define CHIRPA_PROBE_PASSWORDINPUT_H

#include <string>

// Reads the password from the first line of standard input into password
// (its line end dropped). From a terminal it asks on standard error and the
// terminal does not echo what is typed; the bytes are read one at a time, so
// no stream buffer keeps a copy and the next line stays for std::cin. From a
// pipe or a file the line is read through std::cin. The caller wipes the
// string with WipePassword once it is used.
void ReadPassword(std::string* password);
// Overwrites every byte the string holds or has room for, and empties it.
void WipePassword(std::string* password);

#endif // CHIRPA_PROBE_PASSWORDINPUT_H
