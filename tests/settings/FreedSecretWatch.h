#ifndef CHIRPA_TESTS_FREEDSECRETWATCH_H
#define CHIRPA_TESTS_FREEDSECRETWATCH_H

// This test program's operator new and delete are malloc and free; between
// Start and Stop every block given back through operator delete is first
// searched for the secret, so a copy freed without being wiped is found.
namespace FreedSecretWatch {

void Start(const char* secret);
// How many blocks freed since Start held the secret.
int Stop();

} // namespace FreedSecretWatch

#endif // CHIRPA_TESTS_FREEDSECRETWATCH_H
