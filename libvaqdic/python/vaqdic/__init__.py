"""Reads version 5 lexical databases (VAQDIC.DIC) through libvaqdic.

    import vaqdic
    with vaqdic.open("VAQDIC.DIC") as db:
        print("café" in db)
        print(list(db.words("caf")))

Text is str (UTF-8 to the library); bytes are the Windows-1252 bytes the
file stores.  Every lookup folds its query to lower case as the database
was folded.  Errors from the library raise vaqdic.Error.

A Database may be used from many threads at once: the library's calls are
safe on an open handle and run without the GIL.  Close it only once no
other thread uses it.

The library is the file that VAQDIC_LIBRARY names, else libvaqdic.so.1
(vaqdic.dll on Windows, at the top of the unpacked zip or where the system's
loader looks; libvaqdic.1.dylib on macOS) where the system's loader looks.
"""
import collections
import ctypes
import os
import sys
import threading

__all__ = ["open", "Database", "Error", "Problem", "OK", "ERR_OS", "ERR_FORMAT", "ERR_ARGUMENT", "ERR_MEMORY"]

OK = 0
ERR_OS = -1  # the system refused: os_error says why
ERR_FORMAT = -2  # not a sound database: offset says where
ERR_ARGUMENT = -3  # a null pointer, an unknown flag or section
ERR_MEMORY = -4  # no memory to be had

_OPEN_COPY = 0x1
_OPEN_CHECK = 0x2
_LEXICON = 0
_COMMON = 1
# The longest stored word, in bytes; a word's UTF-8 takes 3 bytes a byte at
# most, and the terminating zero one more.
_MAX_WORD = 31
_UTF8_ROOM = 3 * _MAX_WORD + 1


def _library_name():
    if os.environ.get("VAQDIC_LIBRARY"):
        return os.environ["VAQDIC_LIBRARY"]
    if os.name == "nt":
        # The zip keeps the module in python/vaqdic/ and the DLL at its top;
        # Python looks for DLLs neither in PATH nor beside the program.
        beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vaqdic.dll")
        return os.path.normpath(beside) if os.path.exists(beside) else "vaqdic.dll"
    if sys.platform == "darwin":
        return "libvaqdic.1.dylib"
    return "libvaqdic.so.1"


try:
    _lib = ctypes.CDLL(_library_name())
except OSError as e:
    raise ImportError(f"vaqdic: cannot load the library {_library_name()!r} ({e}); "
                      "set VAQDIC_LIBRARY to its path") from e


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("os_error", ctypes.c_ulong), ("offset", ctypes.c_uint64),
                ("message", ctypes.c_char * 256)]


class _Cursor(ctypes.Structure):
    _fields_ = [("opaque", ctypes.c_uint64 * 8)]


class _Info(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("file_size", ctypes.c_uint64), ("version", ctypes.c_uint32),
                ("words", ctypes.c_uint32), ("common_words", ctypes.c_uint32), ("index_keys", ctypes.c_uint32),
                ("longest_word", ctypes.c_uint32), ("longest_common_word", ctypes.c_uint32),
                ("extended", ctypes.c_int)]


_ProblemFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p)


def _declare(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = argtypes
    return f


_c_int, _c_long, _c_size, _c_char_p, _c_void_p = ctypes.c_int, ctypes.c_long, ctypes.c_size_t, ctypes.c_char_p, \
    ctypes.c_void_p
_version = _declare("vaq_version", _c_char_p)
_strerror = _declare("vaq_strerror", _c_char_p, _c_int)
_open = _declare("vaq_open", _c_int, _c_char_p, ctypes.c_uint, ctypes.POINTER(_c_void_p), ctypes.POINTER(_Error))
_open_memory = _declare("vaq_open_memory", _c_int, _c_void_p, _c_size, ctypes.c_uint, ctypes.POINTER(_c_void_p),
                        ctypes.POINTER(_Error))
_close = _declare("vaq_close", None, _c_void_p)
_find = _declare("vaq_find", _c_int, _c_void_p, _c_char_p, _c_size)
_find_utf8 = _declare("vaq_find_utf8", _c_int, _c_void_p, _c_char_p, _c_size)
_find_common = _declare("vaq_find_common", _c_int, _c_void_p, _c_char_p, _c_size)
_cursor_init = _declare("vaq_cursor_init", _c_int, _c_void_p, _c_int, _c_char_p, _c_size, ctypes.POINTER(_Cursor))
_cursor_next = _declare("vaq_cursor_next", _c_int, ctypes.POINTER(_Cursor), ctypes.POINTER(_c_void_p),
                        ctypes.POINTER(_c_size))
# The words a cursor gives are addresses into the file, not Python bytes:
# c_void_p takes both.
_to_utf8 = _declare("vaq_to_utf8", _c_long, _c_void_p, _c_size, ctypes.c_char_p, _c_size)
_from_utf8 = _declare("vaq_from_utf8", _c_long, _c_char_p, _c_size, ctypes.c_char_p, _c_size)
_get_info = _declare("vaq_get_info", _c_int, _c_void_p, ctypes.POINTER(_Info))
_check = _declare("vaq_check", _c_long, _c_void_p, _ProblemFn, _c_void_p)

__version__ = _version().decode("ascii")


def _text_of_code(code):
    return _strerror(code).decode("utf-8", "replace")


class Error(Exception):
    """An error from the library: code (one of the ERR_ constants),
    os_error (errno, or GetLastError() on Windows, for ERR_OS), offset (the
    file offset of the first problem, for ERR_FORMAT) and message."""

    def __init__(self, code, message="", os_error=0, offset=0):
        self.code = code
        self.os_error = os_error
        self.offset = offset
        self.message = message or _text_of_code(code)
        super().__init__(self.message)


def _raise_from(error):
    raise Error(error.code, error.message.decode("utf-8", "replace"), error.os_error, error.offset)


Problem = collections.namedtuple("Problem", "offset message")
Problem.__doc__ = "One problem that a check found: its file offset and what was wrong there."


def _path_bytes(path):
    path = os.fspath(path)
    if isinstance(path, str):
        # The library takes UTF-8.  On POSIX a name is bytes, and a str that
        # Python decoded from undecodable bytes gets those bytes back.
        path = path.encode("utf-8") if os.name == "nt" else path.encode("utf-8", "surrogateescape")
    if b"\0" in path:
        raise ValueError("embedded null byte in the path")
    return path


def open(path, copy=False, check=False):  # noqa: A001 (vaqdic.open, as io.open)
    """Opens the database at path (str, bytes or os.PathLike).

    copy=True reads the file into memory instead of mapping it: use it where
    another program may change or cut the file while it is open.
    check=True checks the whole file first and refuses an unsound one.
    Raises vaqdic.Error (ERR_OS when the file cannot be read, ERR_FORMAT when
    it is not a sound database)."""
    name = _path_bytes(path)
    handle = _c_void_p()
    error = _Error()
    flags = (_OPEN_COPY if copy else 0) | (_OPEN_CHECK if check else 0)
    if _open(name, flags, ctypes.byref(handle), ctypes.byref(error)) != OK:
        _raise_from(error)
    return Database(handle, os.fspath(path))


_closing = threading.Lock()


def _query_bytes(text):
    """A str as the Windows-1252 bytes that the database stores, or None
    when it has none."""
    try:
        data = text.encode("utf-8")
    except UnicodeEncodeError:
        return None
    if not data:
        return b""
    out = ctypes.create_string_buffer(len(data))
    n = _from_utf8(data, len(data), out, len(data))
    if n < 0:
        if n == ERR_FORMAT:
            return None
        raise Error(n)
    return out.raw[:n]


class Database:
    """An open database.  `word in db` finds a word (str for text, bytes for
    Windows-1252); iter(db) and db.words(prefix) walk the lexicon in stored
    order.  Use it in a with statement, or call close()."""

    __slots__ = ("_handle", "path", "__weakref__")

    def __init__(self, handle, path):
        """Made by vaqdic.open()."""
        if not isinstance(handle, _c_void_p) or not handle:
            raise TypeError("a Database comes from vaqdic.open()")
        self._handle = handle
        self.path = path

    def _live(self):
        handle = self._handle
        if handle is None:
            raise ValueError("the database is closed")
        return handle

    def close(self):
        """Releases the file; calling it again does nothing."""
        with _closing:  # two threads that close at once release it once
            handle, self._handle = self._handle, None
        if handle is not None:
            _close(handle)

    @property
    def closed(self):
        return self._handle is None

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # the module may be half gone at exit
            pass

    def __repr__(self):
        return f"<vaqdic.Database {self.path!r}{' closed' if self._handle is None else ''}>"

    def __contains__(self, word):
        handle = self._handle
        if handle is None:
            raise ValueError("the database is closed")
        if isinstance(word, str):
            try:
                data = word.encode("utf-8")
            except UnicodeEncodeError:  # a lone surrogate: no stored word
                return False
            return _find_utf8(handle, data, len(data)) == 1
        if isinstance(word, bytes):
            return _find(handle, word, len(word)) == 1
        if isinstance(word, bytearray):
            return _find(handle, bytes(word), len(word)) == 1
        raise TypeError(f"a word is str or bytes, not {type(word).__name__}")

    def find_common(self, word):
        """Whether the common words hold the word (str, or Windows-1252 bytes)."""
        handle = self._live()
        if isinstance(word, str):
            data = _query_bytes(word)
            if data is None:
                return False
        elif isinstance(word, (bytes, bytearray)):
            data = bytes(word)
        else:
            raise TypeError(f"a word is str or bytes, not {type(word).__name__}")
        return _find_common(handle, data, len(data)) == 1

    def __iter__(self):
        return self.words()

    def words(self, prefix="", raw=False, common=False):
        """The words that begin with prefix, in stored order: str, or with
        raw=True the stored bytes (Windows-1252).  prefix is str, or bytes
        in Windows-1252; it is folded as the words are.  common=True walks
        the common words instead of the lexicon."""
        self._live()
        if isinstance(prefix, str):
            data = _query_bytes(prefix)
        elif isinstance(prefix, (bytes, bytearray)):
            data = bytes(prefix)
        else:
            raise TypeError(f"a prefix is str or bytes, not {type(prefix).__name__}")
        return _walk(self, _COMMON if common else _LEXICON, data, raw)

    @property
    def common_words(self):
        """The common words, in stored order, as a list of str."""
        return list(self.words(common=True))

    @property
    def info(self):
        """What the header says and the walks of the sections count, as a dict."""
        handle = self._live()
        info = _Info()
        info.struct_size = ctypes.sizeof(_Info)
        code = _get_info(handle, ctypes.byref(info))
        if code == ERR_FORMAT:
            raise Error(code, "a section of the database is damaged: its counts stop there (db.check() tells where)")
        if code != OK:
            raise Error(code)
        return {"file_size": info.file_size, "version": info.version, "words": info.words,
                "common_words": info.common_words, "index_keys": info.index_keys,
                "longest_word": info.longest_word, "longest_common_word": info.longest_common_word,
                "extended": bool(info.extended)}

    def check(self):
        """Checks every rule of the format and looks every word up again:
        the list of problems found, each a Problem(offset, message); [] for
        a sound file."""
        handle = self._live()
        problems = []

        def report(context, offset, message):
            problems.append(Problem(offset, message.decode("utf-8", "replace")))

        callback = _ProblemFn(report)
        count = _check(handle, callback, None)
        if count < 0:
            raise Error(count)
        return problems


def _walk(db, section, prefix, raw):
    """The words of a cursor over db's section; db is held so that the
    file stays open while the walk lasts, and is asked before every step."""
    if prefix is None:  # a prefix that no stored word can begin with
        return
    cursor = _Cursor()
    if _cursor_init(db._live(), section, prefix, len(prefix), ctypes.byref(cursor)) != OK:
        raise Error(ERR_ARGUMENT)
    at, length = _c_void_p(), _c_size()
    cursor_ref, at_ref, length_ref = ctypes.byref(cursor), ctypes.byref(at), ctypes.byref(length)
    out = ctypes.create_string_buffer(_UTF8_ROOM)
    where = "common words" if section == _COMMON else "lexicon"
    while True:
        db._live()
        code = _cursor_next(cursor_ref, at_ref, length_ref)
        if code == 0:
            return
        if code != 1:
            raise Error(code, f"the {where} is damaged: the walk stops here (db.check() tells where)"
                        if code == ERR_FORMAT else "")
        n = length.value
        if raw:
            yield ctypes.string_at(at.value, n)
            continue
        if 3 * n + 1 > len(out):
            out = ctypes.create_string_buffer(3 * n + 1)
        used = _to_utf8(at, n, out, len(out))
        if used < 0:
            word = ctypes.string_at(at.value, n)
            if used == ERR_FORMAT:
                how = "db.words(common=True, raw=True)" if section == _COMMON else "db.words(prefix, raw=True)"
                raise Error(used, f"the word '{word.decode('cp1252', 'backslashreplace')}' holds a byte that "
                            f"Windows-1252 leaves undefined and has no text: use {how} for its bytes")
            raise Error(used)
        yield out.raw[:used].decode("utf-8")
