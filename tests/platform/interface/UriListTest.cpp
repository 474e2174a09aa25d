#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UriList.h"

// What a drop's text names: local files only, decoded, in order.
TEST(UriList, NamesOnlyLocalFiles)
{
	struct Case {
		const char* text;
		std::vector<std::string> paths;
	};
	const Case cases[] = {
		{ "file:///home/ann/notes.txt\r\n", { "/home/ann/notes.txt" } },
		{ "file:///a%20b/%C3%A9t%C3%A9.txt", { "/a b/\xc3\xa9t\xc3\xa9.txt" } },
		{ "# dragged from the file manager\r\nfile:///one\r\nfile://localhost/two\nfile:/three\r\n",
		        { "/one", "/two", "/three" } },
		{ "/plain/path with blanks\n", { "/plain/path with blanks" } },
		// Another host, another scheme, a relative path, a hidden null byte.
		{ "file://other.example/etc/passwd\r\nhttp://example.com/x\r\nnotes.txt\r\n"
		  "file:///bad%00name\r\n",
		        {} },
		// A lone or broken escape is kept as it stands.
		{ "file:///100%\r\nfile:///50%zz", { "/100%", "/50%zz" } },
		{ "", {} },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.text);
		std::string text(test.text);
		EXPECT_EQ(BPrivate::PathsFromUriList(text.data(), text.size()), test.paths);
	}
}
