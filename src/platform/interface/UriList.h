#ifndef CHIRPA_INTERFACE_URILIST_H
#define CHIRPA_INTERFACE_URILIST_H

#include <string>
#include <vector>

namespace BPrivate {

// The local files named by a drop's text: a text/uri-list (one URI a line,
// CR LF or LF, '#' lines are comments) of file: URIs on this host, or plain
// absolute paths, one a line. Percent escapes are decoded; URIs of another
// scheme or host, relative paths and names holding a null byte are left out.
std::vector<std::string> PathsFromUriList(const char* text, size_t length);

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_URILIST_H
