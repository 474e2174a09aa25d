/* The floor of the file transfer benchmark: the least a pair of clients must
 * do to move a file over the direct connection, in C over plain sockets with
 * large buffered reads and writes, speaking the same framing as the client
 * (VER, USR, FIL, TFR, blocks of a 3-byte header and at most 2045 bytes,
 * BYE) and keeping the same promise at the end (the file flushed to disk and
 * renamed from NAME.part before BYE is sent). No negotiation on a
 * switchboard, no progress reports, no checks beyond the framing.
 *
 *     floor-msnftp send FILE
 *         listens on 127.0.0.1 at a port the system picks, prints "port N",
 *         serves FILE to the one receiver that connects, ends after its BYE
 *     floor-msnftp receive PORT OUT
 *         connects to 127.0.0.1:PORT, prints "start" once TFR is sent and
 *         "done" once OUT is on disk, then sends BYE
 *
 * Exit status 0 on success, 1 on any failure. */

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK 2045
#define BLOCKS_PER_WRITE 128
#define READ_BUFFER (256 * 1024)

static int
fail(const char* what)
{
	fprintf(stderr, "floor-msnftp: %s: %s\n", what, errno != 0 ? strerror(errno) : "protocol");
	return 1;
}

static int
send_all(int fd, const char* bytes, size_t length)
{
	while (length > 0) {
		ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
		if (sent < 0 && errno == EINTR)
			continue;
		if (sent <= 0)
			return -1;
		bytes += sent;
		length -= (size_t)sent;
	}
	return 0;
}

static int
write_all(int fd, const char* bytes, size_t length)
{
	while (length > 0) {
		ssize_t written = write(fd, bytes, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return -1;
		bytes += written;
		length -= (size_t)written;
	}
	return 0;
}

/* A line from the connection into line (CR LF or LF dropped), through a small
 * buffer that keeps what follows it. */
struct reader {
	int fd;
	char buffer[READ_BUFFER];
	size_t start, end;
};

static int
fill(struct reader* in)
{
	if (in->start > 0) {
		memmove(in->buffer, in->buffer + in->start, in->end - in->start);
		in->end -= in->start;
		in->start = 0;
	}
	ssize_t got;
	do
		got = recv(in->fd, in->buffer + in->end, sizeof(in->buffer) - in->end, 0);
	while (got < 0 && errno == EINTR);
	if (got <= 0)
		return -1;
	in->end += (size_t)got;
	return 0;
}

static int
read_line(struct reader* in, char* line, size_t size)
{
	for (;;) {
		char* newline = memchr(in->buffer + in->start, '\n', in->end - in->start);
		if (newline != NULL) {
			size_t length = (size_t)(newline - (in->buffer + in->start));
			if (length > 0 && newline[-1] == '\r')
				length--;
			if (length >= size)
				return -1;
			memcpy(line, in->buffer + in->start, length);
			line[length] = '\0';
			in->start = (size_t)(newline - in->buffer) + 1;
			return 0;
		}
		if (in->end - in->start >= 4096 || fill(in) != 0)
			return -1;
	}
}

static int
do_send(const char* path)
{
	int file = open(path, O_RDONLY);
	struct stat info;
	if (file < 0 || fstat(file, &info) != 0)
		return fail("open");
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in address;
	memset(&address, 0, sizeof(address));
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof(address)) != 0
	        || listen(listener, 1) != 0
	        || getsockname(listener, (struct sockaddr*)&address, &length) != 0)
		return fail("listen");
	printf("port %d\n", ntohs(address.sin_port));
	fflush(stdout);
	int fd = accept(listener, NULL, NULL);
	if (fd < 0)
		return fail("accept");
	close(listener);

	static struct reader in;
	in.fd = fd;
	char line[512];
	char reply[64];
	if (read_line(&in, line, sizeof(line)) != 0 || strncmp(line, "VER ", 4) != 0
	        || send_all(fd, "VER MSNFTP\r\n", 12) != 0)
		return fail("VER");
	if (read_line(&in, line, sizeof(line)) != 0 || strncmp(line, "USR ", 4) != 0)
		return fail("USR");
	int replyLength = snprintf(reply, sizeof(reply), "FIL %lld\r\n", (long long)info.st_size);
	if (send_all(fd, reply, (size_t)replyLength) != 0)
		return fail("FIL");
	if (read_line(&in, line, sizeof(line)) != 0 || strcmp(line, "TFR") != 0)
		return fail("TFR");

	/* Blocks framed straight out of large reads of the file. */
	static char data[BLOCK * BLOCKS_PER_WRITE];
	static char framed[(BLOCK + 3) * BLOCKS_PER_WRITE];
	for (;;) {
		ssize_t got = read(file, data, sizeof(data));
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return fail("read");
		if (got == 0)
			break;
		size_t out = 0;
		for (ssize_t at = 0; at < got; at += BLOCK) {
			size_t take = (size_t)(got - at) < BLOCK ? (size_t)(got - at) : BLOCK;
			framed[out++] = 0;
			framed[out++] = (char)(take & 0xff);
			framed[out++] = (char)(take >> 8);
			memcpy(framed + out, data + at, take);
			out += take;
		}
		if (send_all(fd, framed, out) != 0)
			return fail("send");
	}
	if (read_line(&in, line, sizeof(line)) != 0 || strncmp(line, "BYE ", 4) != 0)
		return fail("BYE");
	close(fd);
	close(file);
	return 0;
}

static int
do_receive(int port, const char* out)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in address;
	memset(&address, 0, sizeof(address));
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons((unsigned short)port);
	if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0)
		return fail("connect");
	static struct reader in;
	in.fd = fd;
	char line[512];
	if (send_all(fd, "VER MSNFTP\r\n", 12) != 0 || read_line(&in, line, sizeof(line)) != 0
	        || strcmp(line, "VER MSNFTP") != 0)
		return fail("VER");
	if (send_all(fd, "USR floor@example.com 1\r\n", 25) != 0
	        || read_line(&in, line, sizeof(line)) != 0 || strncmp(line, "FIL ", 4) != 0)
		return fail("FIL");
	long long size = atoll(line + 4);

	char part[4096];
	snprintf(part, sizeof(part), "%s.part", out);
	int file = open(part, O_WRONLY | O_CREAT | O_EXCL, 0644);
	if (file < 0)
		return fail("create");
	if (send_all(fd, "TFR\r\n", 5) != 0)
		return fail("TFR");
	printf("start\n");
	fflush(stdout);

	/* Data bytes gathered from the blocks into one large write at a time. */
	static char pending[READ_BUFFER];
	size_t pendingLength = 0;
	long long received = 0;
	while (received < size) {
		if (in.end - in.start < 3 && fill(&in) != 0)
			return fail("header");
		unsigned char* header = (unsigned char*)in.buffer + in.start;
		if (header[0] != 0)
			return fail("cancelled");
		size_t length = header[1] | ((size_t)header[2] << 8);
		while (in.end - in.start < 3 + length) {
			if (fill(&in) != 0)
				return fail("block");
		}
		if (pendingLength + length > sizeof(pending)) {
			if (write_all(file, pending, pendingLength) != 0)
				return fail("write");
			pendingLength = 0;
		}
		memcpy(pending + pendingLength, in.buffer + in.start + 3, length);
		pendingLength += length;
		in.start += 3 + length;
		received += (long long)length;
	}
	if (write_all(file, pending, pendingLength) != 0 || fsync(file) != 0 || close(file) != 0
	        || rename(part, out) != 0)
		return fail("commit");
	printf("done\n");
	fflush(stdout);
	if (send_all(fd, "BYE 16777989\r\n", 14) != 0)
		return fail("BYE");
	close(fd);
	return 0;
}

int
main(int argc, char** argv)
{
	if (argc == 3 && strcmp(argv[1], "send") == 0)
		return do_send(argv[2]);
	if (argc == 4 && strcmp(argv[1], "receive") == 0)
		return do_receive(atoi(argv[2]), argv[3]);
	fprintf(stderr, "usage: floor-msnftp send FILE | receive PORT OUT\n");
	return 1;
}
