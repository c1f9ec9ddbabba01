"""pyftpdlib for the tests: one user, an optional limit on what one store may
write (the write fails, like a full quota) or after which the control
connection is dropped, renames that refuse to replace a file, and every
command received written to a log."""
import argparse
import errno

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--perm", default="elradfmwMT")
parser.add_argument("--quota", type=int, default=0)
parser.add_argument("--cut", type=int, default=0)
parser.add_argument("--no-replace", action="store_true")
parser.add_argument("--log", required=True)
args = parser.parse_args()


class LimitedFile:
    def __init__(self, file, fs):
        self._file = file
        self._fs = fs
        self._written = 0

    def write(self, data):
        self._written += len(data)
        if args.cut and self._written > args.cut:
            self._file.write(data[: len(data) - (self._written - args.cut)])
            self._file.flush()
            self._fs.cmd_channel.close()
            raise OSError(errno.EIO, "connection dropped")
        if args.quota and self._written > args.quota:
            self._file.write(data[: len(data) - (self._written - args.quota)])
            self._file.flush()
            raise OSError(errno.EDQUOT, "Disk quota exceeded")
        return self._file.write(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


class LimitedFS(AbstractedFS):
    def rename(self, src, dst):
        # Like servers on Windows: a rename never replaces an existing file.
        if args.no_replace and self.lexists(dst):
            raise OSError(errno.EEXIST, "File exists")
        return super().rename(src, dst)

    def open(self, filename, mode):
        f = super().open(filename, mode)
        if "w" in mode or "a" in mode:
            return LimitedFile(f, self)
        return f


class LoggingHandler(FTPHandler):
    abstracted_fs = LimitedFS

    def pre_process_command(self, line, cmd, arg):
        with open(args.log, "a") as log:
            log.write(line + "\n")
        super().pre_process_command(line, cmd, arg)


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
LoggingHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", args.port), LoggingHandler)
server.serve_forever()
