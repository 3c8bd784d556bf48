"""A small W3C WebDriver client on the standard library, enough to drive the
desktop client's pages through WebKitWebDriver: sessions, windows, elements,
clicks, typing, scripts and screenshots."""

import base64
import json
import time
import urllib.error
import urllib.request

# The W3C key of a web element in JSON answers.
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
# Keys for typing: Enter, Tab, Escape, Delete, Control.
ENTER, TAB, ESCAPE, DELETE, CONTROL = "\ue007", "\ue004", "\ue00c", "\ue017", "\ue009"


class WebDriverError(Exception):
    """An error the driver answered, with its W3C error code."""

    def __init__(self, code: str, message: str):
        super().__init__(f"{code}: {message}")
        self.code = code


class TimedOut(AssertionError):
    pass


def request(base: str, method: str, path: str, body=None, timeout: float = 120.0):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            payload = json.loads(answer.read() or b"{}")
    except urllib.error.HTTPError as failed:
        payload = json.loads(failed.read() or b"{}")
    value = payload.get("value")
    if isinstance(value, dict) and "error" in value:
        raise WebDriverError(value["error"], value.get("message", ""))
    return value


def wait_until(check, timeout: float, what: str, step: float = 0.1):
    """Polls `check` until it answers something true, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimedOut(f"timed out waiting for {what}")
        time.sleep(step)


class Element:
    def __init__(self, session: "Session", element_id: str):
        self.session = session
        self.id = element_id

    def _call(self, method: str, what: str, body=None):
        return self.session.call(method, f"/element/{self.id}/{what}", body)

    def click(self):
        self._call("POST", "click", {})

    def type(self, text: str):
        self._call("POST", "value", {"text": text})

    def clear(self):
        self._call("POST", "clear", {})

    @property
    def text(self) -> str:
        return self._call("GET", "text")

    def attribute(self, name: str):
        return self._call("GET", f"attribute/{name}")

    def as_json(self) -> dict:
        return {ELEMENT_KEY: self.id}


class Session:
    """One WebDriver session: one launch of the program."""

    def __init__(self, driver_url: str, capabilities: dict):
        self.base = driver_url
        answer = request(driver_url, "POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        self.id = answer["sessionId"]
        self.capabilities = answer.get("capabilities", {})

    def call(self, method: str, path: str, body=None):
        return request(self.base, method, f"/session/{self.id}{path}", body)

    def end(self):
        try:
            request(self.base, "DELETE", f"/session/{self.id}")
        except (WebDriverError, OSError):
            pass

    # Windows
    def window_handles(self) -> list:
        return self.call("GET", "/window/handles")

    def window_handle(self) -> str:
        return self.call("GET", "/window")

    def switch_to(self, handle: str):
        self.call("POST", "/window", {"handle": handle})

    def close_window(self):
        return self.call("DELETE", "/window")

    # Scripts, with their arguments; elements come back as Element.
    def run(self, script: str, *args):
        wrapped = [a.as_json() if isinstance(a, Element) else a for a in args]
        return self._unwrap(self.call("POST", "/execute/sync", {"script": script, "args": wrapped}))

    def run_async(self, script: str, *args):
        return self._unwrap(self.call("POST", "/execute/async", {"script": script, "args": list(args)}))

    def _unwrap(self, value):
        if isinstance(value, dict) and ELEMENT_KEY in value:
            return Element(self, value[ELEMENT_KEY])
        if isinstance(value, list):
            return [self._unwrap(v) for v in value]
        return value

    # Elements
    def find_all(self, css: str) -> list:
        found = self.call("POST", "/elements", {"using": "css selector", "value": css})
        return [Element(self, e[ELEMENT_KEY]) for e in found]

    def wait_for(self, css: str, text: str = "", timeout: float = 60.0) -> Element:
        """The first element under `css` whose text contains `text`, once it
        is there."""
        def found():
            return self.run("return [...document.querySelectorAll(arguments[0])]"
                            ".find(e => e.textContent.includes(arguments[1])) || null;", css, text)
        return wait_until(found, timeout, f"{css} with {text!r}")

    def wait_gone(self, css: str, text: str = "", timeout: float = 60.0):
        wait_until(lambda: not self.run("return [...document.querySelectorAll(arguments[0])]"
                                        ".some(e => e.textContent.includes(arguments[1]));", css, text),
                   timeout, f"{css} with {text!r} to go")

    def wait_script(self, condition: str, timeout: float = 60.0, what: str = ""):
        return wait_until(lambda: self.run("return (" + condition + ");"), timeout, what or condition)

    def keys(self, *keys: str):
        """Presses and releases each key in turn on the focused element, a
        chord of Control and one key when given as CONTROL + key."""
        actions = []
        for key in keys:
            if key.startswith(CONTROL) and len(key) == 2:
                actions += [{"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": key[1]},
                            {"type": "keyUp", "value": key[1]}, {"type": "keyUp", "value": CONTROL}]
            else:
                actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")

    def pointer(self, *actions: dict):
        """Performs one chain of a mouse's actions (moves, presses,
        releases) as a user's pointer, then releases what is still held."""
        self.call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(actions)}]})
        self.call("DELETE", "/actions")

    def move_to(self, x: int, y: int) -> dict:
        """The pointer action that moves to (x, y) of the window's page."""
        return {"type": "pointerMove", "duration": 0, "x": x, "y": y, "origin": "viewport"}

    def click_at(self, x: int, y: int, button: int = 0):
        """A real click of `button` (0 main, 1 middle) at (x, y) of the page."""
        self.pointer(self.move_to(x, y), {"type": "pointerDown", "button": button},
                     {"type": "pointerUp", "button": button})

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", "/screenshot"))
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png)
