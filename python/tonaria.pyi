"""Humdrum **kern scores read and analysed by the tonaria library."""

import os

import numpy
import pandas
from typing import Callable, Dict, Iterable, Iterator, List, NamedTuple, Optional, Tuple, Union

import builtins

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str

class Error(ValueError):
    """A score the library cannot read or analyse, a missing or unreadable
    file, or an unknown expansion list; the message is the library's."""

class FileError(Error, OSError):
    """A file that cannot be read or written: errno says why, filename is
    the file; str() is the library's message ("Error: cannot open file: ...",
    "Error: cannot write the MIDI file to ...")."""

class FileNotFoundError(FileError, builtins.FileNotFoundError): ...
class PermissionError(FileError, builtins.PermissionError): ...
class IsADirectoryError(FileError, builtins.IsADirectoryError): ...
class NotADirectoryError(FileError, builtins.NotADirectoryError): ...

# A wrong argument type raises TypeError naming the function and the
# argument: "Score.notes() argument 'tempo' must be a number or None, not str".

class Warning(UserWarning):
    """A warning of the library: a score it reads but that breaks a rule it
    can live with. Issued through the warnings module; nothing is printed."""

class Key(NamedTuple):
    """The estimated key: number 0-11 major on C..B, 12-23 minor."""
    number: int
    name: str
    r: float
    correlations: Tuple[float, ...]

class Measure(NamedTuple):
    kind: str  # "measure"
    time_s: float
    number: Optional[int]

class NoteOn(NamedTuple):
    kind: str  # "note_on"
    time_s: float
    track: int
    key: int
    velocity: int

class NoteOff(NamedTuple):
    kind: str  # "note_off"
    time_s: float
    track: int
    key: int
    velocity: int

class Tempo(NamedTuple):
    kind: str  # "tempo"
    time_s: float
    quarters_per_minute: float

class KeySignature(NamedTuple):
    kind: str  # "keysig"
    time_s: float
    accidentals: int  # sharps up, flats down

class Instrument(NamedTuple):
    kind: str  # "instrument"
    time_s: float
    track: int
    text: str

class Comment(NamedTuple):
    kind: str  # "comment"
    time_s: float
    text: str

class Bibliographic(NamedTuple):
    kind: str  # "bibliographic"
    time_s: float
    text: str

class Pedal(NamedTuple):
    kind: str  # "pedal", under perform=True
    time_s: float
    down: bool
    track: int

Event = Union[Measure, NoteOn, NoteOff, Tempo, KeySignature, Instrument, Comment, Bibliographic, Pedal]

# The event kinds by the library's number: the categories of events_frame()'s
# kind column.
EVENT_KINDS: Tuple[str, ...]

class Corpus(NamedTuple):
    """What read_corpus() read. notes: every file's note table end to end
    after a leading file column, the text columns (file, spine, pitch, kern)
    as i4 codes; texts: per text column, the numpy object array of its
    distinct texts that the codes index (texts["pitch"][notes["pitch"]]);
    failures: (file, message) of the files that could not be read."""
    notes: "numpy.ndarray"
    texts: Dict[str, "numpy.ndarray"]
    failures: List[Tuple[str, str]]

class Line:
    """One line of a score, copied out of it."""
    @property
    def index(self) -> int: ...
    @property
    def text(self) -> str: ...
    @property
    def kind(self) -> str:
        """"data", "measure", "interpretation", "local_comment",
        "global_comment", "reference" or "empty"."""
    @property
    def tokens(self) -> Tuple[str, ...]: ...
    @property
    def interpretations(self) -> Tuple[str, ...]: ...

class Score:
    """A score read and analysed; a sequence of its lines."""
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> Line: ...
    def __iter__(self) -> Iterator[Line]: ...
    def line(self, index: int) -> Line: ...
    def key(self) -> Key: ...
    def expand(self, name: str = "") -> "Score": ...
    def expansion_names(self) -> list[str]: ...
    def original_line(self, index: int) -> int: ...
    def notes(self, tempo: Optional[float] = None, pitch_class: bool = False,
              expand: Optional[str] = None, dynamics: bool = False, perform: bool = False) -> "numpy.ndarray":
        """The note table of kernevents --format csv as a structured array;
        measure is -1 where the CSV cell is empty."""
    def notes_frame(self, tempo: Optional[float] = None, pitch_class: bool = False,
                    expand: Optional[str] = None, dynamics: bool = False, perform: bool = False) -> "pandas.DataFrame": ...
    def events(self, tempo: Optional[float] = None, pitch_class: bool = False,
               expand: Optional[str] = None, dynamics: bool = False, perform: bool = False) -> list[Event]: ...
    def events_array(self, tempo: Optional[float] = None, pitch_class: bool = False,
                     expand: Optional[str] = None, dynamics: bool = False,
                     perform: bool = False) -> "numpy.ndarray":
        """events() as one structured array, made without the interpreter's
        lock: kind (U13), time_s (f8), track, key, velocity, number (i4),
        quarters_per_minute (f8), accidentals (i4), text (str), down (bool);
        a column a kind has not is -1 (accidentals 0, the tempo NaN, the
        text "", down False)."""
    def events_frame(self, tempo: Optional[float] = None, pitch_class: bool = False,
                     expand: Optional[str] = None, dynamics: bool = False,
                     perform: bool = False) -> "pandas.DataFrame":
        """events_array() as a DataFrame, kind a categorical of EVENT_KINDS."""
    def write_midi(
        self,
        path: Union[str, os.PathLike[str]],
        tempo: Optional[float] = ...,
        expand: Optional[str] = ...,
        dynamics: bool = ...,
        perform: bool = ...,
    ) -> None: ...
    def midi_bytes(
        self, tempo: Optional[float] = ..., expand: Optional[str] = ..., dynamics: bool = ...,
        perform: bool = ...
    ) -> bytes: ...
    def musicxml(self, expand: Optional[str] = ...) -> str:
        """The score as MusicXML 4.0, as kernevents --format musicxml writes it."""
    def write_musicxml(self, path: Union[str, os.PathLike[str]], expand: Optional[str] = ...) -> None:
        """musicxml() to path, compressed when path ends in .mxl; whole or not at all.
        A file that cannot be written raises FileNotFoundError, PermissionError,
        IsADirectoryError, NotADirectoryError (or FileError), as read() does."""

def read(path: _Path) -> Score:
    """A file that cannot be read raises FileNotFoundError, PermissionError,
    IsADirectoryError, NotADirectoryError (or FileError): all tonaria.Error."""
def read_string(text: Union[str, bytes]) -> Score: ...

def read_corpus(
    paths: Union[_Path, Iterable[_Path]],
    threads: Optional[int] = None,
    *,
    progress: Optional[Callable[[int, int], object]] = None,
    tempo: Optional[float] = None,
    pitch_class: bool = False,
    expand: Optional[str] = None,
    dynamics: bool = False,
) -> Corpus:
    """Reads a folder (recursively, its *.krn files in sorted order), one
    file or an iterable of files on native threads (None: one per core),
    without the interpreter's lock. progress(done, total) is called on the
    calling thread now and then, last with done == total; an exception it
    raises stops the reading. Files that fail are listed in failures; the
    library's warnings are tonaria.Warning, "FILE: message"."""

def corpus_frame(corpus: Union[Corpus, Iterable[Corpus]]) -> "pandas.DataFrame":
    """The notes of a Corpus (or of its parts read apart, in order) as a
    DataFrame, the text columns as categoricals."""
