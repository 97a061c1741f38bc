"""An HTTP server (python3 http.server) for the HTTP-over-P2P tests.

  http_server.py        listens on 127.0.0.1; prints "PORT <n>"

  GET /big   200, Content-Length 300000, the bytes "0123456789" repeated
  GET /zero  200, Content-Length: 0
  GET /huge  200, Content-Length: 99999999999 and no body
  GET /large 200, Content-Length: 100000000 and no body
  GET /inbody  200 without Content-Length; the body (sent with the head in one write)
             is the line "Content-Length: 24" padded to 24 bytes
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
        elif self.path in ('/zero', '/huge', '/large'):
            self.send_response(200)
            self.send_header('Content-Length',
                             {'/zero': '0', '/huge': '99999999999', '/large': '100000000'}[self.path])
            self.end_headers()
        elif self.path == '/inbody':
            body = b'Content-Length: 24\r\n'.ljust(24, b'x')
            self.wfile.write(b'HTTP/1.0 200 OK\r\nServer: fake\r\n\r\n' + body)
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
