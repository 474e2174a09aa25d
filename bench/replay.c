/* replay RECORDING CERT KEY CA CONF [RATE SECONDS DELAY]: the replay server of the sign-in
 * benchmark. It serves a sign-in recorded by record.py: a dispatch and a
 * notification port in plain TCP and one TLS port for the Passport nexus and
 * login pages, and writes CONF (a chirpa.conf pointing at them, trusting CA).
 * After each line a client sends on a plain connection it writes the recorded
 * answer to that line with one write; after a TLS request head, the nexus or
 * login answer. It reads nothing else, checks nothing and logs nothing, so the
 * client is the slowest party. Prints "ready" once it listens.
 *
 * With RATE, SECONDS and DELAY, DELAY seconds after the last recorded answer
 * on a notification connection it floods it with RATE presence changes a
 * second for SECONDS seconds, cycling through the recording's contacts and
 * statuses, then prints "flood-end T" (T in CLOCK_MONOTONIC seconds, when the
 * last change was written). */

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

struct chunk {
	char* bytes;
	size_t length;
};

struct channel {
	struct chunk* chunks;
	size_t count;
};

/* D dispatch, N notification, X nexus, L login */
static struct channel channels[4];
static SSL_CTX* tls;
static int plainPorts[2];
static long floodRate;
static double floodSeconds;
static double floodDelay;

/* The flood's lines, made at load time: one per contact and status. */
static char** floodLines;
static size_t* floodLengths;
static size_t floodCount;

static int
channel_index(char name)
{
	const char* names = "DNXL";
	const char* found = strchr(names, name);
	return found != NULL && name != '\0' ? (int) (found - names) : -1;
}

static void
die(const char* what)
{
	perror(what);
	exit(1);
}

/* Replaces every "@NAME@" of text by value, once at load time. */
static void
substitute(struct chunk* c, const char* name, const char* value)
{
	size_t nameLength = strlen(name);
	size_t valueLength = strlen(value);
	for (size_t i = 0; i + nameLength <= c->length; i++) {
		if (memcmp(c->bytes + i, name, nameLength) != 0)
			continue;
		char* bytes = malloc(c->length - nameLength + valueLength + 1);
		memcpy(bytes, c->bytes, i);
		memcpy(bytes + i, value, valueLength);
		memcpy(bytes + i + valueLength, c->bytes + i + nameLength, c->length - i - nameLength);
		free(c->bytes);
		c->bytes = bytes;
		c->length = c->length - nameLength + valueLength;
		i += valueLength - 1;
	}
}

static void
load(const char* path)
{
	FILE* f = fopen(path, "rb");
	if (f == NULL)
		die(path);
	char name;
	size_t length;
	while (fscanf(f, "%c %zu\n", &name, &length) == 2) {
		int index = channel_index(name);
		if (index < 0) {
			fprintf(stderr, "replay: bad recording %s\n", path);
			exit(1);
		}
		struct channel* ch = &channels[index];
		ch->chunks = realloc(ch->chunks, (ch->count + 1) * sizeof *ch->chunks);
		struct chunk* c = &ch->chunks[ch->count++];
		c->bytes = malloc(length + 1);
		c->length = length;
		if (fread(c->bytes, 1, length, f) != length) {
			fprintf(stderr, "replay: truncated recording %s\n", path);
			exit(1);
		}
	}
	fclose(f);
}

static int
listen_on(int* port)
{
	int s = socket(AF_INET, SOCK_STREAM, 0);
	int one = 1;
	setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
	struct sockaddr_in a = { .sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK) };
	if (bind(s, (struct sockaddr*) &a, sizeof a) != 0 || listen(s, 64) != 0)
		die("listen");
	socklen_t size = sizeof a;
	getsockname(s, (struct sockaddr*) &a, &size);
	*port = ntohs(a.sin_port);
	return s;
}

static void
write_all(int fd, const char* bytes, size_t length)
{
	while (length > 0) {
		ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
		if (n <= 0) {
			if (n < 0 && errno == EINTR)
				continue;
			return;
		}
		bytes += n;
		length -= (size_t) n;
	}
}

static double
now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

static void
sleep_until(double when)
{
	double left = when - now();
	if (left > 0) {
		struct timespec t = { (time_t) left, (long) ((left - (time_t) left) * 1e9) };
		nanosleep(&t, NULL);
	}
}

/* The presence lines: NLN with every status but the last, FLN last, for each
 * LST contact of the recording, contact by contact within each status. */
static void
make_flood(void)
{
	static const char* statuses[] = { "AWY", "BSY", "IDL", "NLN", "BRB", "PHN", "LUN", NULL };
	const struct channel* ns = &channels[1];
	size_t contacts = 0;
	char** accounts = NULL;
	for (size_t k = 0; k < ns->count; k++) {
		const char* p = ns->chunks[k].bytes;
		const char* end = p + ns->chunks[k].length;
		while (p < end) {
			const char* feed = memchr(p, '\n', (size_t) (end - p));
			if (feed == NULL)
				break;
			char account[512];
			char nick[1024];
			if (strncmp(p, "LST ", 4) == 0 && sscanf(p, "LST %511s %1023s", account, nick) == 2) {
				accounts = realloc(accounts, (contacts + 1) * 2 * sizeof *accounts);
				accounts[2 * contacts] = strdup(account);
				accounts[2 * contacts + 1] = strdup(nick);
				contacts++;
			}
			p = feed + 1;
		}
	}
	size_t kinds = sizeof statuses / sizeof statuses[0];
	floodLines = malloc(contacts * kinds * sizeof *floodLines);
	floodLengths = malloc(contacts * kinds * sizeof *floodLengths);
	for (size_t s = 0; s < kinds; s++) {
		for (size_t c = 0; c < contacts; c++) {
			char line[2048];
			int n = statuses[s] != NULL
			        ? snprintf(line, sizeof line, "NLN %s %s %s\r\n", statuses[s], accounts[2 * c],
			                accounts[2 * c + 1])
			        : snprintf(line, sizeof line, "FLN %s\r\n", accounts[2 * c]);
			floodLines[floodCount] = strdup(line);
			floodLengths[floodCount++] = (size_t) n;
		}
	}
}

static void*
flood(void* data)
{
	int fd = *(int*) data;
	free(data);
	double start = now() + floodDelay;
	sleep_until(start);
	/* a write every 10 ms with the changes due by then */
	long total = (long) (floodRate * floodSeconds);
	long sent = 0;
	double last = now();
	static char batch[1 << 20];
	for (int tick = 1; sent < total && floodCount > 0; tick++) {
		long due = (long) (floodRate * tick / 100.0);
		if (due > total)
			due = total;
		size_t length = 0;
		for (; sent < due; sent++) {
			size_t i = (size_t) sent % floodCount;
			if (length + floodLengths[i] > sizeof batch) {
				write_all(fd, batch, length);
				length = 0;
			}
			memcpy(batch + length, floodLines[i], floodLengths[i]);
			length += floodLengths[i];
		}
		write_all(fd, batch, length);
		last = now();
		sleep_until(start + tick / 100.0);
	}
	printf("flood-end %.6f\n", last);
	fflush(stdout);
	return NULL;
}

struct connection {
	int fd;
	int kind; /* 0 dispatch, 1 notification, 2 TLS */
};

/* One plain connection: answer k after line k; ends at the client's end or
 * its OUT. */
/* Returns 1 when it started a flood on fd, which then stays open (the
 * flood may still write to it). */
static int
serve_plain(int fd, const struct channel* ch)
{
	int flooding = 0;
	char buffer[16384];
	size_t next = 0;
	for (;;) {
		ssize_t n = recv(fd, buffer, sizeof buffer, 0);
		if (n <= 0)
			return flooding;
		for (ssize_t i = 0; i < n; i++) {
			if (buffer[i] != '\n')
				continue;
			if (next < ch->count && ch->chunks[next].length > 0)
				write_all(fd, ch->chunks[next].bytes, ch->chunks[next].length);
			next++;
			/* the last answer written: the notification server floods */
			if (ch == &channels[1] && floodRate > 0 && next + 1 == ch->count && !flooding) {
				flooding = 1;
				int* copy = malloc(sizeof *copy);
				*copy = fd;
				pthread_t thread;
				pthread_create(&thread, NULL, flood, copy);
				pthread_detach(thread);
			}
		}
	}
}

static void
serve_tls(int fd)
{
	SSL* ssl = SSL_new(tls);
	SSL_set_fd(ssl, fd);
	if (SSL_accept(ssl) == 1) {
		char head[8192];
		size_t have = 0;
		while (have < sizeof head - 1) {
			int n = SSL_read(ssl, head + have, (int) (sizeof head - 1 - have));
			if (n <= 0)
				break;
			have += (size_t) n;
			head[have] = '\0';
			if (strstr(head, "\r\n\r\n") != NULL) {
				int login = strncmp(head, "GET /rdr/pprdr.asp", 18) != 0;
				const struct channel* ch = &channels[login ? 3 : 2];
				if (ch->count > 0)
					SSL_write(ssl, ch->chunks[0].bytes, (int) ch->chunks[0].length);
				SSL_shutdown(ssl);
				break;
			}
		}
	}
	SSL_free(ssl);
}

static void*
serve(void* data)
{
	struct connection* c = data;
	int one = 1;
	setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	int keep = 0;
	if (c->kind == 2)
		serve_tls(c->fd);
	else
		keep = serve_plain(c->fd, &channels[c->kind]);
	if (keep)
		shutdown(c->fd, SHUT_RD);
	else
		close(c->fd);
	free(c);
	return NULL;
}

struct listener {
	int fd;
	int kind;
};

static void*
accept_loop(void* data)
{
	struct listener* l = data;
	for (;;) {
		int fd = accept(l->fd, NULL, NULL);
		if (fd < 0) {
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			die("accept");
		}
		struct connection* c = malloc(sizeof *c);
		c->fd = fd;
		c->kind = l->kind;
		pthread_t thread;
		pthread_create(&thread, NULL, serve, c);
		pthread_detach(thread);
	}
	return NULL;
}

int
main(int argc, char** argv)
{
	if (argc != 6 && argc != 9) {
		fprintf(stderr, "usage: replay RECORDING CERT KEY CA CONF [RATE SECONDS DELAY]\n");
		return 64;
	}
	signal(SIGPIPE, SIG_IGN);
	load(argv[1]);
	if (argc == 9) {
		floodRate = atol(argv[6]);
		floodSeconds = atof(argv[7]);
		floodDelay = atof(argv[8]);
		make_flood();
	}

	tls = SSL_CTX_new(TLS_server_method());
	SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
	if (SSL_CTX_use_certificate_chain_file(tls, argv[2]) != 1
	        || SSL_CTX_use_PrivateKey_file(tls, argv[3], SSL_FILETYPE_PEM) != 1) {
		ERR_print_errors_fp(stderr);
		return 1;
	}

	static struct listener listeners[3];
	int tlsPort;
	for (int kind = 0; kind < 3; kind++) {
		listeners[kind].kind = kind;
		listeners[kind].fd = listen_on(kind == 2 ? &tlsPort : &plainPorts[kind]);
	}
	char ns[32];
	char login[32];
	snprintf(ns, sizeof ns, "127.0.0.1:%d", plainPorts[1]);
	snprintf(login, sizeof login, "127.0.0.1:%d", tlsPort);
	for (int i = 0; i < 4; i++) {
		for (size_t k = 0; k < channels[i].count; k++) {
			substitute(&channels[i].chunks[k], "@NS@", ns);
			substitute(&channels[i].chunks[k], "@LOGIN@", login);
		}
	}

	FILE* conf = fopen(argv[5], "w");
	if (conf == NULL)
		die(argv[5]);
	fprintf(conf, "dispatch_host = 127.0.0.1\ndispatch_port = %d\nnexus_host = %s\nca_file = %s\n",
	        plainPorts[0], login, argv[4]);
	fclose(conf);

	for (int kind = 0; kind < 3; kind++) {
		pthread_t thread;
		pthread_create(&thread, NULL, accept_loop, &listeners[kind]);
		pthread_detach(thread);
	}
	printf("ready\n");
	fflush(stdout);
	pause();
	return 0;
}
