#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <OS.h>
#include <TlsClient.h>

#include "StreamAddresses.h"

namespace {

const bigtime_t kDefaultTimeout = 120000000;

struct SslCtxFree {
	void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
	void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct BioMethodFree {
	void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};


// A file descriptor that closes itself.
class Descriptor {
public:
	Descriptor() = default;
	explicit Descriptor(int fd)
	    : fd(fd)
	{
	}
	~Descriptor() { Reset(); }
	Descriptor(const Descriptor&) = delete;
	Descriptor& operator=(const Descriptor&) = delete;

	int Get() const { return fd; }
	void Reset(int value = -1)
	{
		if (fd >= 0)
			::close(fd);
		fd = value;
	}

private:
	int fd = -1;
};


// True when the system's roots folder holds the links named by subject hash
// ("5ed36f99.0") that a lookup by folder needs. OpenSSL then reads only the
// few certificates a handshake asks for, instead of parsing the whole bundle
// (about half of a sign-in's instructions) and keeping it in memory.
bool
HashedFolderServes(const char* folder)
{
	DIR* dir = folder != NULL ? opendir(folder) : NULL;
	if (dir == NULL)
		return false;
	bool found = false;
	while (dirent* entry = readdir(dir)) {
		const char* name = entry->d_name;
		size_t hex = strspn(name, "0123456789abcdef");
		if (hex == 8 && name[8] == '.' && name[9] >= '0' && name[9] <= '9') {
			found = true;
			break;
		}
	}
	closedir(dir);
	return found;
}


// True when SSL_CERT_FILE names a bundle other than the system's own.
bool
OtherRootsFileNamed()
{
	const char* named = getenv(X509_get_default_cert_file_env());
	if (named == NULL)
		return false;
	char* file = realpath(named, NULL);
	char* system = realpath(X509_get_default_cert_file(), NULL);
	bool other = file == NULL || system == NULL || strcmp(file, system) != 0;
	free(file);
	free(system);
	return other;
}


// The certificates of the system's trusted-roots file, read once per process
// (parsing the bundle takes tens of milliseconds, and every sign-in makes two
// requests), or NULL when the hashed folder serves and SSL_CERT_FILE names no
// other bundle. Never freed; it lives as long as the process.
X509_STORE*
SystemRootsFile()
{
	static std::once_flag once;
	static X509_STORE* roots = NULL;
	std::call_once(once, [] {
		const char* folder = getenv(X509_get_default_cert_dir_env());
		std::string first(folder != NULL ? folder : X509_get_default_cert_dir());
		first = first.substr(0, first.find(':'));
		if (!OtherRootsFileNamed() && HashedFolderServes(first.c_str()))
			return;
		roots = X509_STORE_new();
		X509_LOOKUP* lookup
		        = roots != NULL ? X509_STORE_add_lookup(roots, X509_LOOKUP_file()) : NULL;
		if (lookup != NULL)
			X509_LOOKUP_load_file(lookup, NULL, X509_FILETYPE_DEFAULT);
		ERR_clear_error();
	});
	return roots;
}


// What SSL_CTX_set_default_verify_paths gives the context, with the file's
// certificates (when it is needed) copied from the cache and the directories
// looked up lazily.
void
AddSystemRoots(SSL_CTX* context)
{
	X509_STORE* store = SSL_CTX_get_cert_store(context);
	X509_STORE* roots = SystemRootsFile();
	if (roots != NULL && X509_STORE_lock(roots) == 1) {
		STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(roots);
		for (int i = 0; i < sk_X509_OBJECT_num(objects); i++) {
			X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
			if (X509_OBJECT_get_type(object) == X509_LU_X509)
				X509_STORE_add_cert(store, X509_OBJECT_get0_X509(object));
			else if (X509_OBJECT_get_type(object) == X509_LU_CRL)
				X509_STORE_add_crl(store, X509_OBJECT_get0_X509_CRL(object));
		}
		X509_STORE_unlock(roots);
	}
	X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
	if (lookup != NULL)
		X509_LOOKUP_add_dir(lookup, NULL, X509_FILETYPE_DEFAULT);
	lookup = X509_STORE_add_lookup(store, X509_LOOKUP_store());
	if (lookup != NULL)
		X509_LOOKUP_add_store(lookup, NULL);
	ERR_clear_error();
}


// What tells one CA file, or one state of the roots folder, from another:
// a file replaced or rewritten is read again.
struct FileIdentity {
	dev_t device = 0;
	ino_t inode = 0;
	off_t size = 0;
	timespec modified = {};
	timespec changed = {};

	bool operator==(const FileIdentity& other) const
	{
		return device == other.device && inode == other.inode && size == other.size
		        && modified.tv_sec == other.modified.tv_sec
		        && modified.tv_nsec == other.modified.tv_nsec
		        && changed.tv_sec == other.changed.tv_sec
		        && changed.tv_nsec == other.changed.tv_nsec;
	}
};


FileIdentity
IdentityOf(const char* path)
{
	FileIdentity identity;
	struct stat status;
	if (path[0] != '\0' && stat(path, &status) == 0) {
		identity.device = status.st_dev;
		identity.inode = status.st_ino;
		identity.size = status.st_size;
		identity.modified = status.st_mtim;
		identity.changed = status.st_ctim;
	}
	return identity;
}


// A context configured for our sessions: TLS 1.2 or newer, the peer's
// chain verified against the system's roots and caFile. The host checks
// belong to each session, not to the context.
SSL_CTX*
MakeContext(const std::string& caFile)
{
	SSL_CTX* context = SSL_CTX_new(TLS_client_method());
	if (context == NULL)
		return NULL;
	SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
	// Servers that close without a close_notify still end the reply cleanly.
	SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
	SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NULL);
	// Every session makes a full handshake, with every check, as its own.
	SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
	AddSystemRoots(context);
	if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), NULL) != 1) {
		SSL_CTX_free(context);
		return NULL;
	}
	return context;
}


// The context of the last CA file asked for, shared by the sessions that use
// the same file in the same state while the roots folder is unchanged:
// making a context and loading the file cost about a handshake, and every
// sign-in makes two requests. NULL when the CA file cannot be loaded. The
// caller owns one reference.
SSL_CTX*
SharedContext(const std::string& caFile)
{
	static std::mutex lock;
	static std::string cachedFile;
	static FileIdentity cachedIdentity;
	static FileIdentity cachedFolder;
	static SSL_CTX* cached = NULL; // one reference, kept for the process
	const char* folder = getenv(X509_get_default_cert_dir_env());
	std::string first(folder != NULL ? folder : X509_get_default_cert_dir());
	first = first.substr(0, first.find(':'));
	FileIdentity identity = IdentityOf(caFile.c_str());
	FileIdentity folderIdentity = IdentityOf(first.c_str());

	std::lock_guard<std::mutex> hold(lock);
	if (cached == NULL || cachedFile != caFile || !(cachedIdentity == identity)
	        || !(cachedFolder == folderIdentity)) {
		SSL_CTX* made = MakeContext(caFile);
		if (made == NULL)
			return NULL;
		if (cached != NULL)
			SSL_CTX_free(cached);
		cached = made;
		cachedFile = caFile;
		cachedIdentity = identity;
		cachedFolder = folderIdentity;
	}
	SSL_CTX_up_ref(cached);
	return cached;
}


bool
IsIpLiteral(const std::string& host)
{
	unsigned char address[16];
	return inet_pton(AF_INET, host.c_str(), address) == 1
	        || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

} // namespace


struct TlsClient::Data {
	std::string host;
	uint16 port = 443;
	std::string caFile;
	bigtime_t timeout = kDefaultTimeout;
	bigtime_t overallDeadline = 0;

	Descriptor socket;
	// Written by Abort from any thread; wakes every wait of ours.
	Descriptor wakeup { eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
	std::atomic<bool> aborted { false };

	// Declared in the order they depend on each other: the SSL and its BIO go
	// first, the BIO's method last.
	std::unique_ptr<BIO_METHOD, BioMethodFree> method;
	std::unique_ptr<SSL_CTX, SslCtxFree> context;
	std::unique_ptr<SSL, SslFree> ssl;
	std::string pending; // pushed, not flushed yet
	bool active = false;
	bool failed = false;
	bool timedOut = false;

	// Waits until the socket allows events (POLLIN or POLLOUT) or the limit
	// passes; false on timeout or abort.
	bool WaitFor(short events);
	status_t ConnectSocket();
	status_t Handshake();

	static int BioWrite(BIO* bio, const char* buffer, int size);
	static int BioRead(BIO* bio, char* buffer, int size);
	static long BioControl(BIO* bio, int command, long number, void* pointer);
};


bool
TlsClient::Data::WaitFor(short events)
{
	bigtime_t deadline = timeout > 0 ? system_time() + timeout : 0;
	if (overallDeadline > 0 && (deadline == 0 || overallDeadline < deadline))
		deadline = overallDeadline;
	pollfd entries[2] = { { socket.Get(), events, 0 }, { wakeup.Get(), POLLIN, 0 } };
	BBlockingWait wait;
	while (!aborted) {
		int waitMs = -1;
		if (deadline != 0) {
			bigtime_t left = deadline - system_time();
			if (left <= 0) {
				timedOut = true;
				return false;
			}
			waitMs = static_cast<int>(std::min<bigtime_t>((left + 999) / 1000, 1 << 30));
		}
		int ready = poll(entries, 2, waitMs);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0 || entries[1].revents != 0)
			return false;
		if (entries[0].revents != 0)
			return true;
	}
	return false;
}


int
TlsClient::Data::BioWrite(BIO* bio, const char* buffer, int size)
{
	Data* self = static_cast<Data*>(BIO_get_data(bio));
	BIO_clear_retry_flags(bio);
	while (true) {
		ssize_t written = ::send(self->socket.Get(), buffer, size, MSG_NOSIGNAL);
		if (written >= 0)
			return static_cast<int>(written);
		if (errno == EINTR)
			continue;
		if ((errno != EAGAIN && errno != EWOULDBLOCK) || !self->WaitFor(POLLOUT))
			return -1;
	}
}


int
TlsClient::Data::BioRead(BIO* bio, char* buffer, int size)
{
	Data* self = static_cast<Data*>(BIO_get_data(bio));
	BIO_clear_retry_flags(bio);
	while (true) {
		ssize_t got = ::recv(self->socket.Get(), buffer, size, 0);
		if (got >= 0)
			return static_cast<int>(got);
		if (errno == EINTR)
			continue;
		if ((errno != EAGAIN && errno != EWOULDBLOCK) || !self->WaitFor(POLLIN))
			return -1;
	}
}


long
TlsClient::Data::BioControl(BIO* bio, int command, long number, void* pointer)
{
	// Our writes go straight to the socket, so there is never anything to flush.
	return command == BIO_CTRL_FLUSH ? 1 : 0;
}


status_t
TlsClient::Data::ConnectSocket()
{
	status_t status;
	BPrivate::StreamAddresses results = BPrivate::ResolveStream(host.c_str(), port, &status);
	if (!results)
		return status;

	status = B_HOST_NOT_FOUND;
	for (const addrinfo* entry = results.get(); entry != NULL && !aborted; entry = entry->ai_next) {
		socket.Reset(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
		        entry->ai_protocol));
		if (socket.Get() < 0) {
			status = B_ERROR;
			continue;
		}
		if (::connect(socket.Get(), entry->ai_addr, entry->ai_addrlen) == 0)
			return B_OK;
		if (errno != EINPROGRESS) {
			status = errno == ECONNREFUSED ? B_CONNECTION_REFUSED : B_ERROR;
			continue;
		}
		if (!WaitFor(POLLOUT)) {
			status = timedOut ? B_TIMED_OUT : B_CANCELED;
			break;
		}
		int error = 0;
		socklen_t length = sizeof(error);
		if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
			return B_OK;
		status = error == ECONNREFUSED ? B_CONNECTION_REFUSED : B_ERROR;
	}
	socket.Reset();
	return aborted ? B_CANCELED : status;
}


status_t
TlsClient::Data::Handshake()
{
	context.reset(SharedContext(caFile));
	if (!context)
		return B_BAD_DATA;
	method.reset(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "chirpa socket"));
	if (!method)
		return B_NO_MEMORY;

	BIO_meth_set_write(method.get(), BioWrite);
	BIO_meth_set_read(method.get(), BioRead);
	BIO_meth_set_ctrl(method.get(), BioControl);
	BIO* bio = BIO_new(method.get());
	if (bio == NULL)
		return B_NO_MEMORY;
	BIO_set_data(bio, this);
	BIO_set_init(bio, 1);

	ssl.reset(SSL_new(context.get()));
	if (!ssl) {
		BIO_free(bio);
		return B_NO_MEMORY;
	}
	SSL_set_bio(ssl.get(), bio, bio);

	if (IsIpLiteral(host)) {
		// No SNI for addresses; the certificate must name the address itself.
		if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
			return B_BAD_VALUE;
	} else {
		SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
		if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1
		        || SSL_set1_host(ssl.get(), host.c_str()) != 1)
			return B_BAD_VALUE;
	}

	if (SSL_connect(ssl.get()) != 1 || SSL_get_verify_result(ssl.get()) != X509_V_OK)
		return timedOut ? B_TIMED_OUT : B_NOT_ALLOWED;
	return B_OK;
}


TlsClient::TlsClient()
    : data(std::make_unique<Data>())
{
}


TlsClient::~TlsClient()
{
	if (data->active && !data->failed && !data->aborted) {
		// A close_notify for the peer; its answer is not awaited.
		ERR_clear_error();
		SSL_shutdown(data->ssl.get());
	}
	ERR_clear_error();
	OPENSSL_cleanse(data->pending.data(), data->pending.capacity());
}


status_t
TlsClient::SetServerName(const char* name)
{
	if (data->active || name == NULL)
		return B_NOT_ALLOWED;
	std::string rest(name);
	if (rest.size() >= 8 && strncasecmp(rest.c_str(), "https://", 8) == 0)
		rest.erase(0, 8);
	rest = rest.substr(0, rest.find('/'));

	std::string host = rest;
	std::string port;
	if (!rest.empty() && rest[0] == '[') {
		size_t close = rest.find(']');
		if (close == std::string::npos)
			return B_BAD_VALUE;
		host = rest.substr(1, close - 1);
		if (close + 1 < rest.size()) {
			if (rest[close + 1] != ':')
				return B_BAD_VALUE;
			port = rest.substr(close + 2);
		}
	} else if (std::count(rest.begin(), rest.end(), ':') == 1) {
		size_t colon = rest.find(':');
		host = rest.substr(0, colon);
		port = rest.substr(colon + 1);
	}
	// The host goes into SNI, the certificate check and a Host header: no
	// blank, control byte or line break of the peer's choosing gets there.
	if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
		    return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
	    }))
		return B_BAD_VALUE;

	uint16 number = 443;
	if (!port.empty()) {
		if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
			return B_BAD_VALUE;
		long value = std::strtol(port.c_str(), NULL, 10);
		if (value < 1 || value > 65535)
			return B_BAD_VALUE;
		number = static_cast<uint16>(value);
	}
	data->host = host;
	data->port = number;
	return B_OK;
}


status_t
TlsClient::SetCaFile(const char* path)
{
	if (data->active)
		return B_NOT_ALLOWED;
	data->caFile = path != NULL ? path : "";
	return B_OK;
}


void
TlsClient::SetTimeout(bigtime_t timeout)
{
	data->timeout = std::max<bigtime_t>(0, timeout);
}


void
TlsClient::SetDeadline(bigtime_t deadline)
{
	data->overallDeadline = std::max<bigtime_t>(0, deadline);
}


status_t
TlsClient::Activate()
{
	if (data->active || data->failed)
		return B_NOT_ALLOWED;
	if (data->host.empty() || data->wakeup.Get() < 0) {
		data->failed = true;
		return B_NO_INIT;
	}
	ERR_clear_error();
	status_t status = data->ConnectSocket();
	if (status == B_OK)
		status = data->Handshake();
	ERR_clear_error();
	if (status != B_OK) {
		data->failed = true;
		data->ssl.reset();
		data->socket.Reset();
		return status;
	}
	data->active = true;
	return B_OK;
}


bool
TlsClient::IsActive() const
{
	return data->active && !data->failed;
}


status_t
TlsClient::Push(const void* buffer, size_t size)
{
	if (!IsActive())
		return B_NOT_ALLOWED;
	// Requests carry credentials: a buffer that must grow is copied and
	// wiped, not left to the allocator with them inside.
	std::string& pending = data->pending;
	if (pending.capacity() - pending.size() < size) {
		std::string larger;
		larger.reserve(std::max(pending.size() + size, 2 * pending.capacity()));
		larger.append(pending);
		OPENSSL_cleanse(pending.data(), pending.capacity());
		pending.swap(larger);
	}
	pending.append(static_cast<const char*>(buffer), size);
	return B_OK;
}


status_t
TlsClient::Flush()
{
	if (!IsActive())
		return B_NOT_ALLOWED;
	size_t sent = 0;
	ERR_clear_error();
	while (sent < data->pending.size()) {
		int chunk = static_cast<int>(std::min<size_t>(data->pending.size() - sent, 1 << 20));
		int written = SSL_write(data->ssl.get(), data->pending.data() + sent, chunk);
		if (written <= 0)
			break;
		sent += written;
	}
	bool complete = sent == data->pending.size();
	// Requests carry credentials: leave no copy of them behind.
	OPENSSL_cleanse(data->pending.data(), data->pending.capacity());
	data->pending.clear();
	ERR_clear_error();
	if (!complete) {
		data->failed = true;
		return data->timedOut ? B_TIMED_OUT : B_ERROR;
	}
	return B_OK;
}


int32
TlsClient::Pop(void* buffer, size_t size)
{
	if (!IsActive())
		return B_NOT_ALLOWED;
	if (size == 0)
		return 0;
	ERR_clear_error();
	int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
	int got = SSL_read(data->ssl.get(), buffer, chunk);
	if (got > 0)
		return got;
	int error = SSL_get_error(data->ssl.get(), got);
	ERR_clear_error();
	if (error == SSL_ERROR_ZERO_RETURN)
		return 0;
	data->failed = true;
	return data->timedOut ? B_TIMED_OUT : B_ERROR;
}


void
TlsClient::Abort()
{
	data->aborted = true;
	uint64_t one = 1;
	if (data->wakeup.Get() >= 0 && ::write(data->wakeup.Get(), &one, sizeof(one)) < 0) {
		// The counter is already set; the waits wake all the same.
	}
}


const char*
TlsClient::Host() const
{
	return data->host.c_str();
}


uint16
TlsClient::Port() const
{
	return data->port;
}
