"""A recording proxy in front of chromedriver: every request and its reply go to a JSON-lines file.

Usage: proxy.py LISTEN_PORT UPSTREAM_PORT OUT_FILE
Keep-alive on both sides, so the client sees the same connection behaviour as without the proxy.
"""

import http.client
import http.server
import json
import socket
import sys
import threading
import time

listen_port, upstream_port, out_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
out = open(out_path, "a", encoding="utf-8")
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def relay(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if not hasattr(self, "upstream"):
            self.upstream = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=600)
        start = time.time()
        try:
            headers = {"Content-Type": "application/json"}
            self.upstream.request(self.command, self.path, body=body, headers=headers)
            reply = self.upstream.getresponse()
            data = reply.read()
            status = reply.status
        except (OSError, http.client.HTTPException):
            # chromedriver not listening yet: the client's start-up poll will simply ask again.
            self.upstream.close()
            del self.upstream
            self.close_connection = True
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        end = time.time()
        with lock:
            out.write(json.dumps({"t0": start, "t1": end, "method": self.command, "path": self.path,
                                  "body": body.decode("utf-8", "replace"), "status": status,
                                  "reply": data.decode("utf-8", "replace")}, ensure_ascii=False) + "\n")
            out.flush()
        # Head and body in one send: two small sends would wait out the client's delayed ACK
        # (Nagle), adding some 40 ms to every request that the client itself never spent.
        self.wfile.write(f"HTTP/1.1 {status} {reply.reason}\r\n"
                         "Content-Type: application/json; charset=utf-8\r\n"
                         f"Content-Length: {len(data)}\r\n\r\n".encode() + data)

    do_GET = do_POST = do_DELETE = relay


http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", listen_port), Handler).serve_forever()
