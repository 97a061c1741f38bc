"""An HTTP server (python3 http.server) for the HTTP-over-P2P tests.

  http_server.py        listens on 127.0.0.1; prints "PORT <n>"

  GET /big   200, Content-Length 300000, the bytes "0123456789" repeated
  GET /zero  200, Content-Length: 0
  GET /huge  200, Content-Length: 99999999999 and no body
Commands on stdin: "requests" -> OK <requests served>.
"""

import http.server
import sys
import threading

served = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def do_GET(self):
        served[0] += 1
        if self.path == '/big':
            body = b'0123456789' * 30000
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path in ('/zero', '/huge'):
            self.send_response(200)
            self.send_header('Content-Length', '0' if self.path == '/zero' else '99999999999')
            self.end_headers()
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    print('PORT %d' % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        if line.strip() == 'quit':
            break
        if line.strip() == 'requests':
            print('OK %d' % served[0], flush=True)
        else:
            print('ERR', flush=True)
    server.shutdown()


if __name__ == '__main__':
    main()
