"""Result codes of the library and the exception that carries them."""

SUCCESS = 0
INVALID_ARGUMENT = 1
UNKNOWN_HANDLE = 2
OUT_OF_MEMORY = 3
GL_UNSUPPORTED = 4
BUFFER_TOO_SMALL = 5
FAILURE = 6
UNSUPPORTED_VERSION = 7
OUT_OF_RANGE = 8

RESULT_NAMES = {
    SUCCESS: "SUCCESS",
    INVALID_ARGUMENT: "INVALID_ARGUMENT",
    UNKNOWN_HANDLE: "UNKNOWN_HANDLE",
    OUT_OF_MEMORY: "OUT_OF_MEMORY",
    GL_UNSUPPORTED: "GL_UNSUPPORTED",
    BUFFER_TOO_SMALL: "BUFFER_TOO_SMALL",
    FAILURE: "FAILURE",
    UNSUPPORTED_VERSION: "UNSUPPORTED_VERSION",
    OUT_OF_RANGE: "OUT_OF_RANGE",
}


class PamrixError(Exception):
    """A library call that did not succeed.

    code     the result code (one of the constants of this module);
    name     its name, e.g. "INVALID_ARGUMENT";
    text     the library's error text for the call ("" when it keeps none,
             as for an unknown handle or a result returned directly);
    function the C function, e.g. "zelvo_pamrix_gl_create_video_stream".
    """

    def __init__(self, function, code, text=""):
        self.function = function
        self.code = code
        self.name = RESULT_NAMES.get(code, f"result {code}")
        self.text = text
        message = f"{function}: {self.name} ({code})"
        super().__init__(f"{message}: {text}" if text else message)
