"""A TCP proxy in front of the test IMAP server that can cut connections
mid-download: a fault the real server does not produce on demand. The TLS
session passes through untouched."""

import socket
import threading


class DroppingProxy:
    """Forwards 127.0.0.1:<port> to the target. While `cut_after` is set,
    each connection is closed once the server has sent that many bytes on
    it; `cuts` counts the connections it closed."""

    def __init__(self, target_port: int):
        self.target_port = target_port
        self.cut_after = None
        self.cuts = 0
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(32)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError:
                client.close()
                continue
            pair = _Pair(client, server)
            threading.Thread(target=self._pump, args=(pair, client, server, False), daemon=True).start()
            threading.Thread(target=self._pump, args=(pair, server, client, True), daemon=True).start()

    def _pump(self, pair, source, sink, from_server: bool):
        sent = 0
        while True:
            try:
                data = source.recv(16384)
            except OSError:
                data = b""
            if not data:
                pair.close()
                return
            limit = self.cut_after
            if from_server and limit is not None and sent + len(data) > limit:
                try:
                    sink.sendall(data[: max(0, limit - sent)])
                except OSError:
                    pass
                with self.lock:
                    self.cuts += 1
                pair.close()
                return
            sent += len(data)
            try:
                sink.sendall(data)
            except OSError:
                pair.close()
                return


class _Pair:
    def __init__(self, *sockets):
        self.sockets = sockets
        self.closed = False
        self.lock = threading.Lock()

    def close(self):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        for sock in self.sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
