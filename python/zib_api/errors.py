"""What the library answers (Status, the zib_status values) and the exceptions that say it."""

import enum
import errno


class Status(enum.IntEnum):
    """zib_status of zib_api_c.h (zib_api::CacheStatus), named without the ZIB_ prefix."""
    OK = 0
    FAILED = 1
    NO_MEMORY = 2
    INVALID_ARGUMENT = 3
    NO_HEADER = 4
    NOT_A_CACHE = 5
    NO_PERMISSION = 6
    IO_ERROR = 7
    LOCKED = 8
    CANNOT_CREATE = 9
    NO_SPACE = 10
    DUPLICATE_NAME = 11
    TOO_LARGE = 12
    CANNOT_REPLACE = 13
    CACHE_REMOVED = 14
    IN_USE = 15
    FOREIGN_FILE = 16
    FINISHED = 17
    REBUILT = 18
    DATA_FILE_COUNT = 19
    EMPTY_DATA = 20
    DIMENSION_TOO_LARGE = 21
    FORMAT_OUT_OF_RANGE = 22
    NO_LEVELS = 23
    ZERO_DIMENSION = 24
    TOO_MANY_LEVELS = 25
    WRONG_LEVEL_SIZE = 26


class ZibError(Exception):
    """An operation of the library failed. `status` is the library's Status (None when the
    module refused the call itself), `reason` the library's text for it."""

    def __init__(self, message, status=None, reason=None):
        super().__init__(message)
        self.status = status
        self.reason = reason


class _FileError:
    """A ZibError that is also an OSError: errno, strerror and filename as open() sets them."""
    code = None

    def __init__(self, message, status=None, reason=None, path=None, code=None):
        # pylint: disable=non-parent-init-called,too-many-arguments
        OSError.__init__(self, self.code if code is None else code, message, path)
        self.status = status
        self.reason = reason

    def __str__(self):
        return self.strerror


class ClosedError(ZibError):
    """A call on a Reader or writer that was closed, or is being closed; from the library, a
    writer that has committed or given up already."""


class InvalidArgumentError(ZibError, ValueError):
    """The library refused an argument."""


class InvalidTextureError(InvalidArgumentError):
    """A texture the cache cannot hold as given (its status says which rule); nothing of it
    was written."""


class OutOfMemoryError(ZibError, MemoryError):
    """Memory ran out inside the library; nothing changed that the call does not say."""


class CacheNotFoundError(_FileError, ZibError, FileNotFoundError):
    """No cache at the base path."""
    code = errno.ENOENT


class NotACacheError(ZibError):
    """The header at the base path is no cache header, or it is damaged or cut short."""


class CachePermissionError(_FileError, ZibError, PermissionError):
    """The system denied access to a file of the cache."""
    code = errno.EACCES


class CacheIOError(_FileError, ZibError, OSError):
    """A file of the cache could not be read, written or created, or the disk is full."""


class LockedError(ZibError):
    """Another writer holds the base, or a Reader holds the old cache's files (nothing was
    changed)."""


class CommitError(ZibError):
    """The new cache could not be put in place; its status says whether the old one is left."""


# The error number of each CacheIOError.
_IO_CODES = {Status.IO_ERROR: errno.EIO, Status.NO_SPACE: errno.ENOSPC}

# The exception of each status that has its own; the others raise ZibError.
_ERRORS = {
    Status.NO_MEMORY: OutOfMemoryError,
    Status.INVALID_ARGUMENT: InvalidArgumentError,
    Status.DATA_FILE_COUNT: InvalidArgumentError,
    Status.EMPTY_DATA: InvalidArgumentError,
    Status.DIMENSION_TOO_LARGE: InvalidTextureError,
    Status.FORMAT_OUT_OF_RANGE: InvalidTextureError,
    Status.NO_LEVELS: InvalidTextureError,
    Status.ZERO_DIMENSION: InvalidTextureError,
    Status.TOO_MANY_LEVELS: InvalidTextureError,
    Status.WRONG_LEVEL_SIZE: InvalidTextureError,
    Status.NO_HEADER: CacheNotFoundError,
    Status.NOT_A_CACHE: NotACacheError,
    Status.NO_PERMISSION: CachePermissionError,
    Status.IO_ERROR: CacheIOError,
    Status.NO_SPACE: CacheIOError,
    Status.CANNOT_CREATE: CacheIOError,
    Status.LOCKED: LockedError,
    Status.IN_USE: LockedError,
    Status.CANNOT_REPLACE: CommitError,
    Status.CACHE_REMOVED: CommitError,
    Status.FINISHED: ClosedError,
}


def error(status, text, what, path=None):
    """The exception for `status` (its library text `text`) met while doing `what`."""
    try:
        status = Status(status)
    except ValueError:
        pass  # a status newer than this module: still raised, with the library's text
    kind = _ERRORS.get(status, ZibError)
    message = "%s: %s" % (what, text)
    if issubclass(kind, OSError):
        return kind(message, status, text, path, _IO_CODES.get(status))
    return kind(message, status, text)
