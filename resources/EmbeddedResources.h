#ifndef CHIRPA_RESOURCES_EMBEDDEDRESOURCES_H
#define CHIRPA_RESOURCES_EMBEDDEDRESOURCES_H

#include <cstddef>

// One picture compiled into the executable; the table ends with a zero type.
struct EmbeddedResource {
	unsigned int type;
	int id;
	const unsigned char* data;
	std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];

#endif // CHIRPA_RESOURCES_EMBEDDEDRESOURCES_H
