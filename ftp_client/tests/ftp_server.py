"""FTP server for the FTP client's tests: pyftpdlib on loopback.

    ftp_server.py ROOT USER PASSWORD

Serves ROOT to USER (full rights) on a free port of 127.0.0.1 and prints
"PORT <n>" once it listens, then "CONNECT" and "DISCONNECT" for every control
connection. It ends when its standard input reaches end of file.
"""

import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Handler(FTPHandler):
    def on_connect(self):
        say("CONNECT")

    def on_disconnect(self):
        say("DISCONNECT")


def main():
    root, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    say("PORT %d" % server.socket.getsockname()[1])

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
