#!/usr/bin/env python3
"""Serves the git repositories of one folder over HTTP on 127.0.0.1 through
`git http-backend`, and asks every request for one user name and password
(Basic authentication). For the login tests only.

It prints "PORT <n>" once it listens, writes one line per request to the
log file, and ends when its standard input closes (the test is gone) or its
lifetime has passed, whichever comes first.
"""

import argparse
import base64
import hmac
import os
import subprocess
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=300.0)
    args = parser.parse_args()
    # Kept off the command line, where every process could read it.
    password = os.environ.pop("KS_TEST_HTTP_PASSWORD")
    expected = "Basic " + base64.b64encode(f"{args.user}:{password}".encode()).decode()
    log_lock = threading.Lock()

    def note(line):
        with log_lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *_):
            pass

        def do_GET(self):
            self.serve()

        def do_POST(self):
            self.serve()

        def body(self):
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                data = b""
                while True:
                    size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                    if size == 0:
                        self.rfile.readline()
                        return data
                    data += self.rfile.read(size)
                    self.rfile.readline()
            return self.rfile.read(int(self.headers.get("Content-Length") or 0))

        def serve(self):
            given = self.headers.get("Authorization", "")
            if not hmac.compare_digest(given.encode(), expected.encode()):
                note(f"{self.command} {self.path} 401 {'with' if given else 'without'} credentials")
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="ks-test"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            data = self.body()
            path, _, query = self.path.partition("?")
            env = {
                "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HOME": os.environ.get("HOME", args.root),
                "GIT_CONFIG_NOSYSTEM": "1",
                "GIT_PROJECT_ROOT": args.root,
                "GIT_HTTP_EXPORT_ALL": "1",
                "GATEWAY_INTERFACE": "CGI/1.1",
                "SERVER_PROTOCOL": "HTTP/1.0",
                "REQUEST_METHOD": self.command,
                "PATH_INFO": urllib.parse.unquote(path),
                "QUERY_STRING": query,
                "CONTENT_TYPE": self.headers.get("Content-Type", ""),
                "CONTENT_LENGTH": str(len(data)),
                "REMOTE_USER": args.user,
                "REMOTE_ADDR": self.client_address[0],
            }
            for header, name in (("Content-Encoding", "HTTP_CONTENT_ENCODING"), ("Git-Protocol", "GIT_PROTOCOL")):
                if self.headers.get(header):
                    env[name] = self.headers[header]
            out = subprocess.run(["git", "http-backend"], input=data, env=env, capture_output=True, timeout=60).stdout
            head, sep, content = out.partition(b"\r\n\r\n")
            if not sep:
                head, _, content = out.partition(b"\n\n")
            status, headers = 200, []
            for line in head.splitlines():
                name, _, value = line.decode("latin-1").partition(":")
                if name.lower() == "status":
                    status = int(value.split()[0])
                elif name:
                    headers.append((name, value.strip()))
            note(f"{self.command} {path} {status}")
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            self.wfile.write(content)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True

    def stop_when_stdin_closes():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
