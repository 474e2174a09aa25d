#ifndef CHIRPA_SUPPORT_LAZYLIBRARY_H
#define CHIRPA_SUPPORT_LAZYLIBRARY_H

#include <SupportDefs.h>

namespace BPrivate {

// A shared library a kit opens when it first needs it instead of linking it:
// until then the library and everything it depends on cost the process
// neither pages nor start-up work. It stays open for the process's life.
class LazyLibrary {
public:
	// Opens the library by its versioned name ("libfoo.so.1").
	explicit LazyLibrary(const char* soname);

	// Points function at the library's symbol name, or at nothing when the
	// symbol (or the library) is missing.
	template<typename Function> void Resolve(Function& function, const char* name)
	{
		function = reinterpret_cast<Function>(Symbol(name));
	}

	// True when the library opened and every symbol resolved so far exists.
	bool Complete() const;

	LazyLibrary(const LazyLibrary&) = delete;
	LazyLibrary& operator=(const LazyLibrary&) = delete;

private:
	void* Symbol(const char* name);

	void* handle;
	bool complete;
};

} // namespace BPrivate

#endif // CHIRPA_SUPPORT_LAZYLIBRARY_H
