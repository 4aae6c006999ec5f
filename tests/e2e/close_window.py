# Asks an X window to close the way a window manager's close button does: a WM_DELETE_WINDOW
# message of the WM_PROTOCOLS kind. The run has no window manager, so the test sends it itself.
# usage: python3 close_window.py WINDOW_ID   (hexadecimal, as xwininfo prints it)
# Everything is made ready first; the message goes when a line arrives on standard input, so
# the moment of the close is the caller's, without this interpreter's start-up in between.
import ctypes
import sys

c_long, c_ulong, c_int, c_void_p = ctypes.c_long, ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", c_int),
        ("serial", c_ulong),
        ("send_event", c_int),
        ("display", c_void_p),
        ("window", c_ulong),
        ("message_type", c_ulong),
        ("format", c_int),
        ("data", c_long * 5),
    ]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", c_long * 24)]


x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, ctypes.c_char_p, c_int]
x.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [c_void_p]
x.XCloseDisplay.argtypes = [c_void_p]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1], 16)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
print("ready", flush=True)
sys.stdin.readline()
if not x.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("the message was not sent")
x.XFlush(display)
x.XCloseDisplay(display)
