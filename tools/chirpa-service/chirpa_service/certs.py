"""The service's own test CA and its server certificate, made with the
openssl command on first start and kept in the data folder."""

import ipaddress
import os
import subprocess
import tempfile


def _run(args):
    result = subprocess.run(["openssl"] + args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr.decode(errors="replace")))


def _san(names):
    parts = []
    for name in names:
        try:
            ipaddress.ip_address(name)
            parts.append("IP:" + name)
        except ValueError:
            parts.append("DNS:" + name)
    return ",".join(parts)


def ensure_certificates(directory, names):
    """Makes ca.pem/ca.key once, and server.pem/server.key for the given host
    names and addresses whenever that set changes. Returns the file paths."""
    ca_cert = os.path.join(directory, "ca.pem")
    ca_key = os.path.join(directory, "ca.key")
    cert = os.path.join(directory, "server.pem")
    key = os.path.join(directory, "server.key")
    names_file = os.path.join(directory, "server.names")
    wanted = "\n".join(sorted(set(names))) + "\n"

    old_umask = os.umask(0o077)
    try:
        if not (os.path.exists(ca_cert) and os.path.exists(ca_key)):
            _run(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "3650",
                  "-subj", "/CN=Chirpa local service test CA",
                  "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
            for stale in (cert, key, names_file):
                if os.path.exists(stale):
                    os.unlink(stale)
        current = None
        if os.path.exists(names_file):
            with open(names_file) as f:
                current = f.read()
        if current != wanted or not (os.path.exists(cert) and os.path.exists(key)):
            with tempfile.TemporaryDirectory(dir=directory) as tmp:
                csr = os.path.join(tmp, "server.csr")
                ext = os.path.join(tmp, "server.ext")
                with open(ext, "w") as f:
                    f.write("subjectAltName=%s\n" % _san(names))
                    f.write("basicConstraints=critical,CA:FALSE\n")
                    f.write("keyUsage=critical,digitalSignature,keyEncipherment\n")
                    f.write("extendedKeyUsage=serverAuth\n")
                _run(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + names[0]])
                _run(["x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
                      "-CAcreateserial", "-CAserial", os.path.join(tmp, "ca.srl"),
                      "-days", "825", "-sha256", "-extfile", ext, "-out", cert])
            with open(names_file, "w") as f:
                f.write(wanted)
    finally:
        os.umask(old_umask)
    return ca_cert, cert, key
