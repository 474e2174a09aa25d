/*
 * Opens a shared library with dlopen and looks up its symbols, noting whether anything was
 * missing.
 */
#include <dlfcn.h>

#include "LazyLibrary.h"


BPrivate::LazyLibrary::LazyLibrary(const char* soname)
    : handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    , complete(handle != nullptr)
{
}


bool
BPrivate::LazyLibrary::Complete() const
{
	return complete;
}


void*
BPrivate::LazyLibrary::Symbol(const char* name)
{
	void* symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
	// One missing symbol keeps this false for good.
	complete = complete && symbol != nullptr;
	return symbol;
}
