"""What the library answers (Status, the zib_status values) and the exceptions that say it."""

import enum
import errno


class Status(enum.IntEnum):
    """zib_status of zib_api_c.h, named without the ZIB_ prefix."""
    OK = 0
    FAILED = 1
    NO_MEMORY = 2
    INVALID_ARGUMENT = 3


class ZibError(Exception):
    """An operation of the library failed. `status` is the library's Status (None when the
    module refused the call itself), `reason` the library's text for it."""

    def __init__(self, message, status=None, reason=None):
        super().__init__(message)
        self.status = status
        self.reason = reason


class ClosedError(ZibError):
    """A call on a Reader or writer that was closed, or is being closed."""


class InvalidArgumentError(ZibError, ValueError):
    """The library refused an argument."""


class OutOfMemoryError(ZibError, MemoryError):
    """Memory ran out inside the library; nothing changed that the call does not say."""


class CacheNotFoundError(ZibError, FileNotFoundError):
    """No cache at the base path."""

    def __init__(self, message, status=None, reason=None, path=None):
        # OSError's arguments, so that errno, strerror and filename say it as open() would.
        FileNotFoundError.__init__(self, errno.ENOENT, message, path)
        self.status = status
        self.reason = reason

    def __str__(self):
        return self.strerror


# The exception of each status that has its own; the others raise ZibError.
_ERRORS = {
    Status.NO_MEMORY: OutOfMemoryError,
    Status.INVALID_ARGUMENT: InvalidArgumentError,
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
        return kind(message, status, text, path)
    return kind(message, status, text)
