"""A tiny OAuth2 tokeninfo endpoint for the test IMAP server: it maps the test
access tokens to their users and refuses every other token.

Usage: tokeninfo.py <tokens.json> <port-file>
It binds a free port on 127.0.0.1 and writes the port to <port-file> once it
accepts connections."""

import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import peerlib  # noqa: E402


def make_handler(tokens: dict):
    class TokenInfo(BaseHTTPRequestHandler):
        def do_GET(self):
            user = tokens.get(self._token())
            if user is None:
                self._answer(401, {"error": "invalid_token"})
            else:
                self._answer(200, {"email": user, "expires_in": 3600})

        def _token(self) -> str:
            query = parse_qs(urlsplit(self.path).query)
            if query.get("access_token"):
                return query["access_token"][0]
            header = self.headers.get("Authorization", "")
            return header[len("Bearer "):] if header.startswith("Bearer ") else ""

        def _answer(self, status: int, body: dict) -> None:
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):  # tokens must not reach any log
            pass

    return TokenInfo


def main() -> int:
    tokens = json.loads(Path(sys.argv[1]).read_text())
    port_file = Path(sys.argv[2])
    server = HTTPServer(("127.0.0.1", 0), make_handler(tokens))
    peerlib.write_atomically(port_file, str(server.server_address[1]))
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
