#!/usr/bin/env python3
# A loopback HTTP peer answering canned bytes per path. Writes its port to
# argv[1] and appends one JSON line per raw request to argv[2]:
# {"conn": connection number, "raw": the request bytes as Latin-1}.
import json, os, socket, sys, threading, time, zlib

port_path, log_path = sys.argv[1], sys.argv[2]
lock = threading.Lock()
released = threading.Event()  # "/hold" answers once "/release" was asked
gates = {}  # "/wait/NAME" answers once "/open/NAME" was asked
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(64)
port = srv.getsockname()[1]


def ok(body, extra=b""):
    return b"HTTP/1.1 200 OK\r\n" + extra + b"Content-Length: %d\r\n\r\n" % len(body) + body


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def gzip_of(data):
    c = zlib.compressobj(1, zlib.DEFLATED, 31)
    return c.compress(data) + c.flush()


def brotli_of(data):
    try:
        import brotli
        return brotli.compress(data)
    except ImportError:
        import subprocess
        return subprocess.run(["brotli", "-c"], input=data, capture_output=True, check=True).stdout


def echo(method, path, headers, body):
    return ok(method.encode() + b" " + body)


def gate(name):
    with lock:
        return gates.setdefault(name, threading.Event())


def html(body, extra=b""):
    return ok(body, b"Content-Type: text/html\r\n" + extra)


# path -> (reply bytes or a function, close after the reply)
def route(method, path, headers, body, nth):
    if path.startswith("/wait/"):
        gate(path[6:]).wait(60)
        if path.endswith(".css"):
            return ok(b"p{}", b"Content-Type: text/css\r\n"), False
        return html(b"<p>late " + path[6:].encode() + b"</p>"), False
    if path.startswith("/linking/"):  # a page whose style sheet waits for its gate
        return html(b"<link rel=stylesheet href='/wait/" + path[9:].encode() + b".css'><p>page</p>"), False
    if path.startswith("/open/"):
        gate(path[6:]).set()
        return ok(b"opened"), False
    if path.startswith("/as/"):  # /as/TYPE/SUBTYPE: that content type
        return ok(b"typed body", b"Content-Type: " + path[4:].encode() + b"\r\n"), False
    if path.startswith("/paced/"):  # an attachment whose second half waits for its gate
        name = path[7:].encode()
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 131072\r\n"
                b"Content-Disposition: attachment; filename=\"" + name + b"\"\r\n\r\n")
        return [head + b"a" * 65536, lambda: gate(path[7:]).wait(60) and b"b" * 65536], False
    if path.startswith("/pacedopen/"):  # the same without a length, ended by the close
        name = path[11:].encode()
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Disposition: attachment; filename=\"" + name + b"\"\r\n\r\n")
        return [head + b"a" * 65536, lambda: gate(path[11:]).wait(60) and b"b" * 65536], True
    if path == "/cutchunked":  # an attachment that ends before its last chunk
        return (b"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=cut.bin\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"), True
    if path == "/noframe":
        return html(b"<p>not in frames</p>", b"Content-Security-Policy: frame-ancestors 'none'\r\n"), False
    if path == "/p" or path == "/q":
        return ok(b"ok"), False
    if path == "/hold":
        released.wait(60)
        return ok(b"held"), False
    if path == "/release":
        released.set()
        return ok(b"released"), False
    if path == "/trickle":  # 60 bytes, one every 50 ms
        return [b"HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n"] + [b"x"] * 60, False
    if path.startswith("/continues/"):  # that many interim answers, then the answer
        return b"HTTP/1.1 100 Continue\r\n\r\n" * int(path[11:]) + ok(b"final"), False
    if path == "/endless":  # an attachment without length, 512 MiB in 256 KiB pieces
        return [b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Disposition: attachment\r\n\r\n"] + [b"e" * 262144] * 2048, True
    if path == "/announced":  # an attachment announcing a pebibyte
        return (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Disposition: attachment\r\nContent-Length: 1125899906842624\r\n\r\n" + b"a" * 1000), True
    if path == "/interim":
        return b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", False
    if path == "/extra":
        return b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789AB", False
    if path in ("/lf", "/crlf"):  # the same answer with bare LF or CRLF line ends
        eol = b"\n" if path == "/lf" else b"\r\n"
        return eol.join([b"HTTP/1.1 200 OK", b"Content-Type: text/html; charset=utf-8", b"X-Two: a b",
                         b"Transfer-Encoding: chunked", b"", b"5", b"hello", b"6;x=y", b" world", b"0", b"",
                         b""]), False
    if path == "/lfmixed":  # LF header lines ended by a CRLF empty line, then a length
        return b"HTTP/1.1 200 OK\nContent-Length: 3\n\r\nabc", False
    if path == "/chunked":
        return b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nT: 1\r\n\r\n", False
    if path == "/bigchunk":
        return b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n1000000000000000A\r\nxx", False
    if path == "/cut":
        return b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"x" * 40, True
    if path == "/slowhead":  # the block's end split across reads
        return [b"HTTP/1.1 200 OK\r\nContent-Le", b"ngth: 2\r\n\r", b"\nhi"], False
    if path == "/cutdl":
        return b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100\r\n\r\n" + b"x" * 40, True
    if path == "/twolengths":
        return b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\nabcdefgh", True
    if path == "/nothttp":
        return b"FOO bar\r\n\r\nbody", True
    if path == "/longstatus":  # 99999999999 wraps a 32-bit int to 1215752191
        return b"HTTP/1.1 99999999999 OK\r\nContent-Length: 4\r\n\r\nbody", True
    if path == "/emptylocation":
        return b"HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 0\r\n\r\n", False
    if path == "/silent":
        return b"", True
    if path == "/once":  # answers only the first request of a connection
        return (ok(b"first"), False) if nth == 1 else (b"", True)
    if path == "/r302":
        return b"HTTP/1.1 302 Found\r\nLocation: /echo\r\nContent-Length: 0\r\n\r\n", False
    if path == "/r307":
        return b"HTTP/1.1 307 Temporary\r\nLocation: /echo\r\nContent-Length: 0\r\n\r\n", False
    if path == "/x307":
        return b"HTTP/1.1 307 Temporary\r\nLocation: http://localhost:%d/echo\r\nContent-Length: 0\r\n\r\n" % port, False
    if path.startswith("/chain/"):
        n = int(path[7:])
        return b"HTTP/1.1 302 Found\r\nLocation: /chain/%d\r\nContent-Length: 0\r\n\r\n" % (n + 1), False
    if path == "/echo":
        return echo(method, path, headers, body), False
    if path == "/deflate":
        return ok(raw_deflate(b"raw deflate body " * 50), b"Content-Encoding: gzip\r\n"), False
    if path == "/br":
        return ok(brotli_of(b"brotli body " * 50), b"Content-Encoding: br\r\n"), False
    if path == "/bomb":
        return ok(gzip_of(b"\0" * (65 * 1024 * 1024)), b"Content-Encoding: gzip\r\n"), False
    if path == "/cookies":
        return ok(b"c", b"Set-Cookie: a=1; Path=/ \r\nSET-COOKIE:\tb=2\r\n"), False
    if path == "/typed":
        return ok(b"t", b"Content-Type: text/html; charset=\"koi8-r\"\r\n"), False
    return b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", False


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, b""
        pending += data
    head, rest = pending.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return head + b"\r\n\r\n" + rest[:length], rest[length:]


def serve(conn, number):
    pending, nth = b"", 0
    try:
        while True:
            raw, pending = read_request(conn, pending)
            if raw is None:
                return
            nth += 1
            with lock, open(log_path, "a") as f:
                f.write(json.dumps({"conn": number, "raw": raw.decode("latin-1")}) + "\n")
            head, _, body = raw.partition(b"\r\n\r\n")
            method, path = head.split(b" ")[0].decode(), head.split(b" ")[1].decode()
            reply, close = route(method, path, head, body, nth)
            for piece in reply if isinstance(reply, list) else [reply]:
                conn.sendall(piece() if callable(piece) else piece)
                if isinstance(reply, list):
                    time.sleep(0.05)
            if close:
                return
    except OSError:
        pass
    finally:
        conn.close()


with open(port_path + ".tmp", "w") as f:
    f.write(str(port))
os.replace(port_path + ".tmp", port_path)
count = 0
while True:
    c, _ = srv.accept()
    count += 1
    threading.Thread(target=serve, args=(c, count), daemon=True).start()
