// Shared test fixtures are compiled into chirpa_test_support; this file keeps
// the library non-empty while it grows.
namespace chirpa_test_support {
int kLinked = 0;
}
