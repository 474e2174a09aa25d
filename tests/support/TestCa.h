#ifndef CHIRPA_TESTS_TESTCA_H
#define CHIRPA_TESTS_TESTCA_H

#include <string>

// Certificates for TLS tests, made fresh in a temporary folder that goes
// away with the object:
//   - a test CA (CaFile), which the tests hand to the client as trusted;
//   - a server certificate from it for "localhost" and 127.0.0.1;
//   - a certificate from it for another host name only ("other.invalid");
//   - a server certificate for "localhost" and 127.0.0.1 from a second CA
//     that nobody trusts (UntrustedCaFile holds that CA).
// Keys are P-256; every file is PEM.
class TestCa {
public:
	TestCa();
	~TestCa();

	// One set shared by the whole test program, made on first use.
	static const TestCa& Shared();

	bool IsValid() const { return valid; }
	const std::string& Folder() const { return folder; }

	std::string CaFile() const { return folder + "/ca.pem"; }
	std::string ServerCert() const { return folder + "/server.pem"; }
	std::string ServerKey() const { return folder + "/server.key"; }
	std::string OtherHostCert() const { return folder + "/other.pem"; }
	std::string OtherHostKey() const { return folder + "/other.key"; }
	std::string UntrustedCaFile() const { return folder + "/untrusted-ca.pem"; }
	std::string UntrustedCert() const { return folder + "/untrusted.pem"; }
	std::string UntrustedKey() const { return folder + "/untrusted.key"; }

	TestCa(const TestCa&) = delete;
	TestCa& operator=(const TestCa&) = delete;

private:
	std::string folder;
	bool valid;
};

#endif // CHIRPA_TESTS_TESTCA_H
