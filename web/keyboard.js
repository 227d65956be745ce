// The keyboard and the help. Keys go to the program by position (their
// KeyboardEvent.code as the key position, from constants.js), as presses
// and releases only: the program repeats and records them itself. The help
// shows beside or below the picture; a key that closes it goes no further
// (Escape there closes the help, not the program).
import { EVENT, KEY_CODES, KEYBOARD_HOLDER } from "./constants.js";
import { flyover, releaseAll, sendInput } from "./state.js";

// The keys the program reads: the page keeps them from the browser, so
// they neither scroll the page nor move the focus.
const PROGRAM_KEYS = new Set([
    "Escape",
    "ArrowLeft",
    "ArrowRight",
    "ArrowUp",
    "ArrowDown",
    "PageUp",
    "PageDown",
    "Space",
    "KeyA",
    "KeyZ",
    "F10",
    "F2",
]);

const help = document.getElementById("help");
const swallowed = new Set();

export function setHelp(open) {
    help.hidden = !open;
    document.body.classList.toggle("help-open", open);
}
export function closeHelp() {
    setHelp(false);
}
export function toggleHelp() {
    setHelp(help.hidden);
}
flyover.closeHelp = closeHelp;

function sendKey(kind, code) {
    const key = KEY_CODES[code];
    if (key) sendInput(kind, key, KEYBOARD_HOLDER);
}

window.addEventListener("keydown", (event) => {
    if (PROGRAM_KEYS.has(event.code)) event.preventDefault();
    if (event.repeat) return;
    if (!help.hidden) {
        closeHelp();
        swallowed.add(event.code);
        return;
    }
    sendKey(EVENT.keyDown, event.code);
});
window.addEventListener("keyup", (event) => {
    if (PROGRAM_KEYS.has(event.code)) event.preventDefault();
    if (swallowed.delete(event.code)) return;
    sendKey(EVENT.keyUp, event.code);
});
window.addEventListener("blur", () => {
    swallowed.clear();
    releaseAll();
});
document.addEventListener("click", (event) => {
    if (!event.target.closest("#bar")) closeHelp();
});
