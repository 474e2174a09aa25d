/*
 * Builds two small certificate hierarchies in memory and writes them as PEM files into a fresh
 * temporary folder. The constructor makes the keys first, then the two self-signed CAs, then the
 * server certificates, because each signature needs its issuer's certificate and key. A failure on
 * the way returns early with valid still false, so check IsValid before using the paths. The
 * unique_ptr aliases free the OpenSSL objects on those returns too.
 */
#include "TestCa.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

struct KeyFree {
	void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
	void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;


bool
AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
	X509V3_CTX context;
	// The context is what value strings refer to: "hash" is computed from the key of cert,
	// "keyid:always" is taken from the subject key identifier of issuer.
	X509V3_set_ctx(&context, issuer, cert, NULL, NULL, 0);
	X509_EXTENSION* extension = X509V3_EXT_conf_nid(NULL, &context, nid, value);
	if (extension == NULL)
		return false;
	// X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
	bool added = X509_add_ext(cert, extension, -1) == 1;
	X509_EXTENSION_free(extension);
	return added;
}


// A certificate for key with common name cn, signed by issuerKey; a CA when
// names is NULL, else a server certificate for the subjectAltName names.
Cert
MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, const char* names,
        long serial)
{
	Cert cert(X509_new());
	if (!cert)
		return nullptr;
	// Versions count from zero: 2 means X.509 v3, which extensions require.
	X509_set_version(cert.get(), 2);
	ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
	// Valid from an hour ago, so a clock running slightly behind still accepts it, until 604800 s
	// (7 days) from now.
	X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
	X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
	X509_set_pubkey(cert.get(), key);
	X509_NAME* name = X509_get_subject_name(cert.get());
	X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
	        reinterpret_cast<const unsigned char*>("Chirpa tests"), -1, -1, 0);
	X509_NAME_add_entry_by_txt(
	        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
	// Without an issuer the certificate names itself as issuer; the caller must then pass its own
	// key as issuerKey.
	X509* signer = issuer != NULL ? issuer : cert.get();
	X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

	// Needs the public key set above. On a CA this must succeed, or the authority key identifier
	// of the certificates it signs has nothing to copy.
	bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
	if (names == NULL) {
		ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
		        && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
	} else {
		ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE")
		        && AddExtension(cert.get(), signer, NID_key_usage,
		                "critical,digitalSignature,keyEncipherment")
		        && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth")
		        && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always")
		        && AddExtension(cert.get(), signer, NID_subject_alt_name, names);
	}
	// Signing comes last because the signature covers the fields and extensions set above.
	if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
		return nullptr;
	return cert;
}


bool
WriteCert(const std::string& path, X509* cert)
{
	FILE* file = std::fopen(path.c_str(), "w");
	if (file == NULL)
		return false;
	bool ok = PEM_write_X509(file, cert) == 1;
	// fclose comes first so that the file is closed even after a failed write; its result also
	// reports data that could not be flushed.
	return std::fclose(file) == 0 && ok;
}


bool
WriteKey(const std::string& path, EVP_PKEY* key)
{
	FILE* file = std::fopen(path.c_str(), "w");
	if (file == NULL)
		return false;
	// No cipher and no passphrase: the key is stored unencrypted and loads without a prompt.
	bool ok = PEM_write_PrivateKey(file, key, NULL, NULL, 0, NULL, NULL) == 1;
	return std::fclose(file) == 0 && ok;
}


Key
NewKey()
{
	return Key(EVP_EC_gen("P-256"));
}

} // namespace


TestCa::TestCa()
    : valid(false)
{
	char pattern[] = "/tmp/chirpa-test-ca.XXXXXX";
	if (mkdtemp(pattern) == NULL)
		return;
	folder = pattern;

	const char* localNames = "DNS:localhost,IP:127.0.0.1";
	Key caKey = NewKey(), serverKey = NewKey(), otherKey = NewKey();
	Key untrustedCaKey = NewKey(), untrustedKey = NewKey();
	if (!caKey || !serverKey || !otherKey || !untrustedCaKey || !untrustedKey)
		return;
	Cert ca = MakeCert(caKey.get(), "Chirpa test CA", NULL, caKey.get(), NULL, 1);
	Cert untrustedCa = MakeCert(
	        untrustedCaKey.get(), "Chirpa untrusted CA", NULL, untrustedCaKey.get(), NULL, 2);
	if (!ca || !untrustedCa)
		return;
	Cert server = MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), localNames, 3);
	Cert other = MakeCert(
	        otherKey.get(), "other.invalid", ca.get(), caKey.get(), "DNS:other.invalid", 4);
	Cert untrusted = MakeCert(untrustedKey.get(), "localhost", untrustedCa.get(),
	        untrustedCaKey.get(), localNames, 5);
	if (!server || !other || !untrusted)
		return;

	// True only when all eight files are written. After a failure the destructor still removes
	// those already there, as folder is set.
	valid = WriteCert(CaFile(), ca.get()) && WriteCert(UntrustedCaFile(), untrustedCa.get())
	        && WriteCert(ServerCert(), server.get()) && WriteKey(ServerKey(), serverKey.get())
	        && WriteCert(OtherHostCert(), other.get()) && WriteKey(OtherHostKey(), otherKey.get())
	        && WriteCert(UntrustedCert(), untrusted.get())
	        && WriteKey(UntrustedKey(), untrustedKey.get());
}


TestCa::~TestCa()
{
	if (!folder.empty()) {
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
}


const TestCa&
TestCa::Shared()
{
	// Built once, even when threads race for the first call, and destroyed at normal program exit,
	// which removes the folder.
	static TestCa shared;
	return shared;
}
