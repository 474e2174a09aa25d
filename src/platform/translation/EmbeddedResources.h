#ifndef CHIRPA_TRANSLATION_EMBEDDEDRESOURCES_H
#define CHIRPA_TRANSLATION_EMBEDDEDRESOURCES_H

#include <cstddef>

// One picture compiled into the executable; the table ends with a zero type.
// The kit reads the table; the program defines it (resources/embed.cmake
// generates it from the program's pictures).
struct EmbeddedResource {
	unsigned int type;
	int id;
	const unsigned char* data;
	std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];

#endif // CHIRPA_TRANSLATION_EMBEDDEDRESOURCES_H
