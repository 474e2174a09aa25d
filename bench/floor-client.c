/* The floor client of the benchmarks: the least a client must do to follow
 * the protocol, in C over plain sockets and OpenSSL, with buffered reads, the
 * same trust (the system's roots and the configured CA file, host name or
 * address checked) and no parsing beyond the fields it needs to go on.
 *
 *     floor-client signin CONF ACCOUNT PASSWORD
 *         signs in, synchronises the list and holds it (each contact's
 *         account, nickname, lists, groups and status in a hash table, the
 *         groups by number), signs out and frees it
 *     floor-client signin-count CONF ACCOUNT PASSWORD
 *         the same, but only counts the list lines and keeps nothing
 *     floor-client answer CONF ACCOUNT PASSWORD
 *         signs in, prints "logC CHG" once its status is confirmed, answers
 *         the first invitation and prints "Minm TEXT" for every text; ends
 *         when the switchboard closes
 *     floor-client chat CONF CONTACT ACCOUNT PASSWORD
 *         signs in, invites CONTACT, prints "logC JOI" once the contact is
 *         there, then sends every line of its input as one text
 *
 * The password comes from the command line (a benchmark account), CONF is a
 * chirpa.conf. Exit status 0 on success, 1 on any failure. */

#include <arpa/inet.h>
#include <ctype.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#define SITE "http%3A%2F%2Fmessenger%2Emsn%2Ecom"
#define TEXT_HEADER "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"

static char dispatchHost[256] = "messenger.hotmail.com";
static char dispatchPort[16] = "1863";
static char nexusHost[256] = "nexus.passport.com";
static char caFile[4096];

static void
fail(const char* what)
{
	fprintf(stderr, "floor-client: %s\n", what);
	exit(1);
}

static void
read_conf(const char* path)
{
	FILE* f = fopen(path, "r");
	if (f == NULL)
		fail("cannot read the configuration");
	char line[4200];
	while (fgets(line, sizeof line, f) != NULL) {
		char key[64];
		char value[4096];
		if (line[0] == '#' || sscanf(line, " %63[^= ] = %4095[^\n]", key, value) != 2)
			continue;
		if (strcmp(key, "dispatch_host") == 0)
			snprintf(dispatchHost, sizeof dispatchHost, "%s", value);
		else if (strcmp(key, "dispatch_port") == 0)
			snprintf(dispatchPort, sizeof dispatchPort, "%s", value);
		else if (strcmp(key, "nexus_host") == 0)
			snprintf(nexusHost, sizeof nexusHost, "%s", value);
		else if (strcmp(key, "ca_file") == 0)
			snprintf(caFile, sizeof caFile, "%s", value);
	}
	fclose(f);
}

static int
connect_to(const char* host, const char* port)
{
	struct addrinfo hints = { .ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM };
	struct addrinfo* found;
	if (getaddrinfo(host, port, &hints, &found) != 0)
		fail("cannot resolve a host");
	int fd = -1;
	for (struct addrinfo* a = found; a != NULL && fd < 0; a = a->ai_next) {
		fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
		if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
			close(fd);
			fd = -1;
		}
	}
	freeaddrinfo(found);
	if (fd < 0)
		fail("cannot connect");
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	return fd;
}

/* Splits "host:port" (port optional) in place. */
static const char*
split_port(char* address, const char* fallback)
{
	char* colon = strrchr(address, ':');
	if (colon == NULL)
		return fallback;
	*colon = '\0';
	return colon + 1;
}

/* -- a plain connection, read through a buffer ---------------------------- */

struct line {
	int fd;
	int trid;
	char buffer[65536];
	size_t begin;
	size_t end;
	char text[131072]; /* the last line read, with its payload */
	size_t length;
};

static struct line*
open_line(const char* address)
{
	char host[256];
	snprintf(host, sizeof host, "%s", address);
	const char* port = split_port(host, "1863");
	struct line* l = calloc(1, sizeof *l);
	l->fd = connect_to(host, port);
	return l;
}

static void
send_all(int fd, const char* bytes, size_t length)
{
	while (length > 0) {
		ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
		if (n <= 0)
			fail("cannot write to a server");
		bytes += n;
		length -= (size_t) n;
	}
}

static void
send_command(struct line* l, const char* format, ...)
{
	char command[2048];
	va_list args;
	va_start(args, format);
	int n = vsnprintf(command, sizeof command, format, args);
	va_end(args);
	/* "CMD rest" becomes "CMD id rest\r\n" */
	char out[2100];
	const char* blank = strchr(command, ' ');
	int head = blank != NULL ? (int) (blank - command) : n;
	int length = snprintf(out, sizeof out, "%.*s %d%s\r\n", head, command, l->trid++,
	        blank != NULL ? blank : "");
	send_all(l->fd, out, (size_t) length);
}

static int
fill(struct line* l)
{
	if (l->begin > 0) {
		memmove(l->buffer, l->buffer + l->begin, l->end - l->begin);
		l->end -= l->begin;
		l->begin = 0;
	}
	if (l->end == sizeof l->buffer)
		fail("a line longer than the buffer");
	ssize_t n = recv(l->fd, l->buffer + l->end, sizeof l->buffer - l->end, 0);
	if (n <= 0)
		return 0;
	l->end += (size_t) n;
	return 1;
}

static void
take(struct line* l, size_t count)
{
	memcpy(l->text + l->length, l->buffer + l->begin, count);
	l->length += count;
	l->begin += count;
}

/* Reads the next line (and a MSG's payload) into l->text; 0 at the end. */
static int
read_line(struct line* l)
{
	l->length = 0;
	for (;;) {
		char* feed = memchr(l->buffer + l->begin, '\n', l->end - l->begin);
		if (feed != NULL) {
			take(l, (size_t) (feed - (l->buffer + l->begin)) + 1);
			break;
		}
		if (!fill(l))
			return 0;
	}
	l->text[l->length] = '\0';
	if (strncmp(l->text, "MSG ", 4) == 0) {
		char* field = l->text;
		for (int i = 0; i < 3 && field != NULL; i++)
			field = strchr(field + 1, ' ');
		size_t payload = field != NULL ? strtoul(field + 1, NULL, 10) : 0;
		if (payload > 65536)
			fail("a payload longer than a frame");
		while (l->end - l->begin < payload) {
			if (!fill(l))
				return 0;
		}
		take(l, payload);
		l->text[l->length] = '\0';
	}
	return 1;
}

static void
must_read(struct line* l)
{
	if (!read_line(l))
		fail("a server closed the connection");
}

/* Field index (from 1) of text, blank-separated, into out. */
static const char*
field(const char* text, int index, char* out, size_t size)
{
	const char* start = text;
	for (int i = 1; i < index && start != NULL; i++) {
		start = strchr(start, ' ');
		if (start != NULL)
			start++;
	}
	out[0] = '\0';
	if (start != NULL) {
		size_t n = strcspn(start, " \r\n");
		if (n >= size)
			n = size - 1;
		memcpy(out, start, n);
		out[n] = '\0';
	}
	return out;
}

/* -- HTTPS ------------------------------------------------------------------ */

static SSL_CTX* tls;

static void
setup_tls(void)
{
	tls = SSL_CTX_new(TLS_client_method());
	SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
	SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, NULL);
	/* The system's roots through the hashed folder, looked up on demand (the
	 * default paths would also parse the whole bundle SSL_CERT_FILE names). */
	const char* folder = getenv(X509_get_default_cert_dir_env());
	SSL_CTX_load_verify_dir(tls, folder != NULL ? folder : X509_get_default_cert_dir());
	if (caFile[0] != '\0' && SSL_CTX_load_verify_locations(tls, caFile, NULL) != 1)
		fail("cannot read the CA file");
}

/* GET request at address ("host[:port]"); the answer's head into reply. */
static void
https(const char* address, const char* request, char* reply, size_t size)
{
	char host[256];
	snprintf(host, sizeof host, "%s", address);
	const char* port = split_port(host, "443");
	int fd = connect_to(host, port);
	SSL* ssl = SSL_new(tls);
	SSL_set_fd(ssl, fd);
	struct in6_addr ip6;
	struct in_addr ip4;
	if (inet_pton(AF_INET, host, &ip4) == 1 || inet_pton(AF_INET6, host, &ip6) == 1)
		X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
	else {
		SSL_set_tlsext_host_name(ssl, host);
		SSL_set1_host(ssl, host);
	}
	if (SSL_connect(ssl) != 1)
		fail("the TLS handshake failed");
	if (SSL_write(ssl, request, (int) strlen(request)) <= 0)
		fail("cannot write the request");
	size_t have = 0;
	while (have < size - 1) {
		int n = SSL_read(ssl, reply + have, (int) (size - 1 - have));
		if (n <= 0)
			break;
		have += (size_t) n;
		reply[have] = '\0';
		if (strstr(reply, "\r\n\r\n") != NULL)
			break;
	}
	reply[have] = '\0';
	SSL_free(ssl);
	close(fd);
}

static int
between(const char* text, const char* start, const char* end, char* out, size_t size)
{
	const char* from = strstr(text, start);
	if (from == NULL)
		return 0;
	from += strlen(start);
	const char* until = strstr(from, end);
	if (until == NULL || (size_t) (until - from) >= size)
		return 0;
	memcpy(out, from, (size_t) (until - from));
	out[until - from] = '\0';
	return 1;
}

/* -- sign-in ---------------------------------------------------------------- */

static struct line*
sign_in(const char* account, const char* password)
{
	char address[300];
	snprintf(address, sizeof address, "%s:%s", dispatchHost, dispatchPort);
	char challenge[512];
	struct line* ns;
	for (;;) {
		ns = open_line(address);
		send_command(ns, "VER MSNP8 CVR0");
		must_read(ns);
		send_command(ns, "CVR 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS %s", account);
		must_read(ns);
		send_command(ns, "USR TWN I %s", account);
		must_read(ns);
		if (strncmp(ns->text, "XFR ", 4) != 0)
			break;
		field(ns->text, 4, address, sizeof address);
		close(ns->fd);
		free(ns);
	}
	field(ns->text, 5, challenge, sizeof challenge);

	static char reply[65536];
	https(nexusHost, "GET /rdr/pprdr.asp HTTP/1.0\r\n\r\n", reply, sizeof reply);
	char login[512];
	if (!between(reply, "DALogin=", ",", login, sizeof login))
		fail("no login server in the nexus answer");
	char* slash = strchr(login, '/');
	if (slash == NULL)
		fail("no login page");
	*slash = '\0';
	char request[4096];
	snprintf(request, sizeof request,
	        "GET /%s HTTP/1.1\r\nAuthorization: Passport1.4 OrgVerb=GET,OrgURL=%s,sign-in=%s,"
	        "pwd=%s,%s\r\nHost: %s\r\n\r\n",
	        slash + 1, SITE, account, password, challenge, login);
	https(login, request, reply, sizeof reply);
	char ticket[2048];
	if (!between(reply, "from-PP='", "'", ticket, sizeof ticket))
		fail("Passport refused the sign-in");
	send_command(ns, "USR TWN S %s", ticket);
	do
		must_read(ns);
	while (strncmp(ns->text, "USR ", 4) != 0);
	return ns;
}

/* -- the list the client holds ---------------------------------------------- */

/* One contact: account and nickname in one allocation, decoded. */
struct contact {
	struct contact* next; /* in its hash chain */
	char* account;
	char* nickname;
	int lists;
	char status[4];
	int groupCount;
	int* groups; /* inGroups when there are few */
	int inGroups[4];
};

struct group {
	int index;
	char* name;
};

static int keepList = 1;
static struct contact** table;
static size_t tableMask;
static struct contact* contacts; /* one array, sized from the SYN's count */
static size_t contactCount, contactRoom;
static struct group* groups;
static size_t groupCount, groupRoom;

static size_t
hash(const char* text)
{
	size_t h = 14695981039346656037u;
	for (; *text != '\0'; text++)
		h = (h ^ (unsigned char) *text) * 1099511628211u;
	return h;
}

static int
hex_value(char c)
{
	return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

static void
url_decode(char* text)
{
	char* to = text;
	for (char* from = text; *from != '\0';) {
		if (from[0] == '%' && isxdigit((unsigned char) from[1])
		        && isxdigit((unsigned char) from[2])) {
			*to++ = (char) (hex_value(from[1]) * 16 + hex_value(from[2]));
			from += 3;
		} else
			*to++ = *from++;
	}
	*to = '\0';
}

static void
make_room(long contactLines, long groupLines)
{
	/* the counts come from the server: bounded as the program bounds them */
	if (contactLines < 0 || contactLines > 100000)
		contactLines = 100000;
	if (groupLines < 0 || groupLines > 100000)
		groupLines = 100000;
	contactRoom = (size_t) contactLines + 1;
	contacts = calloc(contactRoom, sizeof *contacts);
	size_t size = 16;
	while (size < 2 * contactRoom)
		size *= 2;
	table = calloc(size, sizeof *table);
	tableMask = size - 1;
	groupRoom = (size_t) groupLines + 1;
	groups = calloc(groupRoom, sizeof *groups);
	if (contacts == NULL || table == NULL || groups == NULL)
		fail("out of memory");
}

static struct contact*
find_contact(const char* account)
{
	for (struct contact* c = table[hash(account) & tableMask]; c != NULL; c = c->next) {
		if (strcmp(c->account, account) == 0)
			return c;
	}
	return NULL;
}

/* "LST account nickname lists groups" */
static void
keep_contact(const char* line)
{
	char account[400], nickname[1200], lists[16], list[2048];
	field(line, 2, account, sizeof account);
	field(line, 3, nickname, sizeof nickname);
	field(line, 4, lists, sizeof lists);
	field(line, 5, list, sizeof list);
	url_decode(account);
	url_decode(nickname);
	struct contact* c = find_contact(account);
	if (c == NULL) {
		if (contactCount == contactRoom)
			return; /* more than announced: not kept */
		c = &contacts[contactCount++];
		size_t a = strlen(account) + 1, n = strlen(nickname) + 1;
		c->account = malloc(a + n);
		if (c->account == NULL)
			fail("out of memory");
		memcpy(c->account, account, a);
		size_t slot = hash(account) & tableMask;
		c->next = table[slot];
		table[slot] = c;
		strcpy(c->status, "FLN");
	} else {
		/* the nickname may have changed: it goes in a fresh allocation */
		size_t a = strlen(c->account) + 1, n = strlen(nickname) + 1;
		char* both = malloc(a + n);
		if (both == NULL)
			fail("out of memory");
		memcpy(both, c->account, a);
		free(c->account);
		c->account = both;
		if (c->groups != c->inGroups)
			free(c->groups);
	}
	c->nickname = c->account + strlen(c->account) + 1;
	strcpy(c->nickname, nickname);
	c->lists |= atoi(lists);
	c->groupCount = 0;
	c->groups = c->inGroups;
	int room = 4;
	for (char* next = list; *next != '\0';) {
		if (c->groupCount == room) {
			int* more = malloc(sizeof *more * (size_t) room * 2);
			if (more == NULL)
				fail("out of memory");
			memcpy(more, c->groups, sizeof *more * (size_t) room);
			if (c->groups != c->inGroups)
				free(c->groups);
			c->groups = more;
			room *= 2;
		}
		c->groups[c->groupCount++] = atoi(next);
		char* comma = strchr(next, ',');
		if (comma == NULL)
			break;
		next = comma + 1;
	}
}

/* "LSG index name flags" */
static void
keep_group(const char* line)
{
	char index[16], name[400];
	field(line, 2, index, sizeof index);
	field(line, 3, name, sizeof name);
	url_decode(name);
	if (groupCount == groupRoom)
		return;
	groups[groupCount].index = atoi(index);
	groups[groupCount].name = strdup(name);
	if (groups[groupCount].name == NULL)
		fail("out of memory");
	groupCount++;
}

/* "ILN trid status account nickname" */
static void
keep_presence(const char* line)
{
	char status[8], account[400];
	field(line, 3, status, sizeof status);
	field(line, 4, account, sizeof account);
	url_decode(account);
	struct contact* c = find_contact(account);
	if (c != NULL)
		snprintf(c->status, sizeof c->status, "%s", status);
}

static void
free_list(void)
{
	for (size_t i = 0; i < contactCount; i++) {
		free(contacts[i].account);
		if (contacts[i].groups != contacts[i].inGroups)
			free(contacts[i].groups);
	}
	for (size_t i = 0; i < groupCount; i++)
		free(groups[i].name);
	free(contacts);
	free(table);
	free(groups);
}

/* SYN, the status right after the SYN line, and every group and contact line. */
static int statusConfirmed;

static void
synchronise(struct line* ns)
{
	send_command(ns, "SYN 0");
	do
		must_read(ns);
	while (strncmp(ns->text, "SYN ", 4) != 0);
	char number[32];
	/* "SYN trid version contacts groups" */
	long contactLines = atol(field(ns->text, 4, number, sizeof number));
	long groupLines = atol(field(ns->text, 5, number, sizeof number));
	long expected = groupLines + contactLines;
	if (keepList)
		make_room(contactLines, groupLines);
	send_command(ns, "CHG NLN 0");
	for (long seen = 0; seen < expected;) {
		must_read(ns);
		if (strncmp(ns->text, "LST ", 4) == 0) {
			seen++;
			if (keepList)
				keep_contact(ns->text);
		} else if (strncmp(ns->text, "LSG ", 4) == 0) {
			seen++;
			if (keepList)
				keep_group(ns->text);
		} else if (strncmp(ns->text, "CHG ", 4) == 0)
			statusConfirmed = 1;
		else if (keepList && strncmp(ns->text, "ILN ", 4) == 0)
			keep_presence(ns->text);
	}
}

static void
sign_out(struct line* l)
{
	send_all(l->fd, "OUT\r\n", 5);
	close(l->fd);
	free(l);
}

/* -- conversations ---------------------------------------------------------- */

static void
wait_for(struct line* l, const char* command)
{
	size_t n = strlen(command);
	do
		must_read(l);
	while (strncmp(l->text, command, n) != 0);
}

static int
answer(struct line* ns, const char* account)
{
	/* the status confirmation may come before or after the list */
	while (!statusConfirmed) {
		must_read(ns);
		statusConfirmed = strncmp(ns->text, "CHG ", 4) == 0;
	}
	printf("logC CHG\n");
	fflush(stdout);
	wait_for(ns, "RNG ");
	char session[64], address[300], cookie[512];
	field(ns->text, 2, session, sizeof session);
	field(ns->text, 3, address, sizeof address);
	field(ns->text, 5, cookie, sizeof cookie);
	struct line* sb = open_line(address);
	send_command(sb, "ANS %s %s %s", account, cookie, session);
	while (read_line(sb)) {
		if (strncmp(sb->text, "MSG ", 4) == 0 && strstr(sb->text, "text/plain") != NULL) {
			const char* text = strstr(sb->text, "\r\n\r\n");
			if (text != NULL) {
				fputs("Minm ", stdout);
				fputs(text + 4, stdout);
				fputc('\n', stdout);
				fflush(stdout);
			}
		} else if (strncmp(sb->text, "BYE ", 4) == 0)
			break;
	}
	sign_out(sb);
	return 0;
}

static int
chat(struct line* ns, const char* contact, const char* account)
{
	send_command(ns, "XFR SB");
	wait_for(ns, "XFR ");
	char address[300], cookie[512];
	field(ns->text, 4, address, sizeof address);
	field(ns->text, 6, cookie, sizeof cookie);
	struct line* sb = open_line(address);
	send_command(sb, "USR %s %s", account, cookie);
	wait_for(sb, "USR ");
	send_command(sb, "CAL %s", contact);
	wait_for(sb, "JOI ");
	printf("logC JOI\n");
	fflush(stdout);
	static char text[4096];
	static char message[8192];
	while (fgets(text, sizeof text, stdin) != NULL) {
		size_t n = strcspn(text, "\r\n");
		if (n == 0)
			continue;
		int length = snprintf(message, sizeof message, "MSG %d U %zu\r\n" TEXT_HEADER "%.*s",
		        sb->trid++, strlen(TEXT_HEADER) + n, (int) n, text);
		send_all(sb->fd, message, (size_t) length);
	}
	sign_out(sb);
	return 0;
}

int
main(int argc, char** argv)
{
	int signin = argc == 5
	        && (strcmp(argv[1], "signin") == 0 || strcmp(argv[1], "signin-count") == 0);
	keepList = strcmp(argv[1], "signin-count") != 0;
	int answering = argc == 5 && strcmp(argv[1], "answer") == 0;
	int chatting = argc == 6 && strcmp(argv[1], "chat") == 0;
	if (!signin && !answering && !chatting) {
		fprintf(stderr, "usage: floor-client signin|signin-count|answer CONF ACCOUNT PASSWORD\n"
		                "       floor-client chat CONF CONTACT ACCOUNT PASSWORD\n");
		return 64;
	}
	read_conf(argv[2]);
	setup_tls();
	const char* account = argv[argc - 2];
	struct line* ns = sign_in(account, argv[argc - 1]);
	synchronise(ns);
	int result = 0;
	if (answering)
		result = answer(ns, account);
	else if (chatting)
		result = chat(ns, argv[3], account);
	sign_out(ns);
	if (keepList)
		free_list();
	SSL_CTX_free(tls);
	return result;
}
